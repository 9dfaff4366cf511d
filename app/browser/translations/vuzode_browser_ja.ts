<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>TBrowserWindow</name>
    <message>
        <source>VUZODE Browser</source>
        <translation>VUZODE ブラウザ</translation>
    </message>
    <message>
        <source>Type an SQL statement and press Run</source>
        <translation>SQL 文を入力して「実行」を押してください</translation>
    </message>
    <message>
        <source>Run</source>
        <translation>実行</translation>
    </message>
    <message>
        <source>Table</source>
        <translation>テーブル</translation>
    </message>
    <message>
        <source>SQL</source>
        <translation>SQL 文</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>結果</translation>
    </message>
    <message>
        <source>Messages</source>
        <translation>メッセージ</translation>
    </message>
    <message>
        <source>Tables</source>
        <translation>テーブル一覧</translation>
    </message>
    <message>
        <source>Open a database folder from the File menu</source>
        <translation>「ファイル」メニューからデータベースのフォルダを開いてください</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>ファイル(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Open Folder...</source>
        <translation>フォルダを開く(&amp;O)...</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>終了(&amp;Q)</translation>
    </message>
    <message>
        <source>&amp;Table</source>
        <translation>テーブル(&amp;T)</translation>
    </message>
    <message>
        <source>&amp;Check Table</source>
        <translation>テーブルの検査(&amp;C)</translation>
    </message>
    <message>
        <source>&amp;Reload</source>
        <translation>再読み込み(&amp;R)</translation>
    </message>
    <message>
        <source>Open a database folder</source>
        <translation>データベースのフォルダを開く</translation>
    </message>
    <message>
        <source>Cannot open %1: %2</source>
        <translation>%1 を開けません: %2</translation>
    </message>
    <message numerus="yes">
        <source>Opened %1 (%n table(s))</source>
        <translation>
            <numerusform>%1 を開きました (テーブル %n 個)</numerusform>
        </translation>
    </message>
    <message>
        <source>Error: %1</source>
        <translation>エラー: %1</translation>
    </message>
    <message>
        <source>Cannot read %1: %2</source>
        <translation>%1 を読めません: %2</translation>
    </message>
    <message numerus="yes">
        <source>%1: %n row(s)</source>
        <translation>
            <numerusform>%1: %n 行</numerusform>
        </translation>
    </message>
    <message>
        <source>Open a database folder first</source>
        <translation>先にデータベースのフォルダを開いてください</translation>
    </message>
    <message numerus="yes">
        <source>%n row(s)</source>
        <translation>
            <numerusform>%n 行</numerusform>
        </translation>
    </message>
    <message>
        <source>Done; rows affected: %1</source>
        <translation>完了しました。変更された行: %1</translation>
    </message>
    <message>
        <source>Choose a table first</source>
        <translation>先にテーブルを選んでください</translation>
    </message>
    <message>
        <source>Table %1 is sound</source>
        <translation>テーブル %1 に問題はありません</translation>
    </message>
    <message>
        <source>Table %1 has problems:</source>
        <translation>テーブル %1 に問題があります:</translation>
    </message>
</context>
</TS>
