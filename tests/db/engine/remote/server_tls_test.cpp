// TLS between remote sessions and vuzode-server: records go both ways through a TLS port
// (compressed and not, in replies larger than one TLS record, and the server's callbacks
// within a request), and a client refuses a server
// whose certificate its CA file does not vouch for or that is issued to another host; the server
// goes on serving after each refusal. A plain client on a TLS port and a TLS client on a plain
// port fail to connect rather than talk.
#include <gtest/gtest.h>

#include <optional>

#include "db/engine/cursor/data_cursor.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/remote_cursor.h"
#include "db/engine/remote/remote_statement.h"
#include "db/errors/engine_error.h"
#include "db/storage/data/field_value.h"
#include "tests/db/engine/remote/server_process.h"
#include "tests/db/engine/remote/test_certificate.h"
#include "tests/db/engine/support/table_support.h"

namespace {

class ServerTls : public ::testing::Test {
 protected:
  void SetUp() override {
    TDataSession local;
    TDataCursor create(local.OpenDirectory("data", data_.Path()));
    create.SetTableName("PEOPLE");
    create.SetExclusive(true);
    create.CreateTable(engine_test::PeopleDefinition(), false);
  }
  void Start(const remote_test::TCertificateFiles& files) {
    server_.emplace(data_.Path(), "tls_certificate = \"" + files.Certificate + "\"\ntls_key = \"" +
                                      files.Key + "\"\n");
  }
  // A logged-in remote session on the server at host (empty: the address 127.0.0.1); tls with
  // caFile.
  std::unique_ptr<TDataSession> Session(bool tls, const std::string& caFile,
                                        bool compressed = false, const std::string& host = "") {
    auto session = std::make_unique<TDataSession>();
    session->SetRemote(true);
    session->SetRemoteTLS(tls);
    session->SetRemoteTLSCAFile(caFile);
    TDataSession::TRemoteSettings& remote = session->RemoteSettings();
    remote.Port = server_->Port();
    remote.Host = host;
    remote.User = "kim";
    remote.Password = "secret";
    remote.ReplyTimeout = 20;
    remote.Uncompressed = !compressed;
    session->RemoteClient().Connect();
    session->RemoteClient().Login();
    return session;
  }
  // Appends count records through session and reads them all back; answers the names read.
  std::vector<std::string> RoundTrip(TDataSession& session, int first, int count) {
    TRemoteCursor cursor(session.RemoteClient());
    cursor.Open(session.OpenDirectory("data", "").RemoteHandle(), "PEOPLE", false, false, false);
    const std::vector<FieldDescriptor> fields = cursor.Table().Fields;
    std::vector<uint8_t> record(cursor.RecordSize());
    for (int id = first; id < first + count; ++id) {
      std::fill(record.begin(), record.end(), 0);
      SetFieldInteger(record, fields[0], id);
      SetFieldString(record, fields[1], "name " + std::to_string(id));
      cursor.Append(record);
    }
    // Many records a reply: replies of several TLS records, read in pieces.
    cursor.SetReadAhead(2000);
    cursor.SetToBegin();
    std::vector<std::string> names;
    while (cursor.GetNext(record) == 0) {
      std::string name;
      GetFieldString(record, fields[1], name);
      names.push_back(name);
    }
    return names;
  }

  engine_test::TScratchFolder data_;
  engine_test::TScratchFolder keys_;
  std::optional<remote_test::TServerProcess> server_;
};

TEST_F(ServerTls, RecordsTravelBothWaysUnderTls) {
  const auto own = remote_test::MakeCertificate(keys_.Path(), "own", "IP:127.0.0.1,DNS:localhost");
  Start(own);
  auto plain = Session(true, own.Certificate);
  EXPECT_EQ(RoundTrip(*plain, 1, 1500).size(), 1500u);
  auto compressed = Session(true, own.Certificate, true);
  const std::vector<std::string> names = RoundTrip(*compressed, 5000, 1500);
  ASSERT_EQ(names.size(), 3000u);
  EXPECT_EQ(names.front(), "name 1");
  EXPECT_EQ(names.back(), "name 6499");
  // The server's callbacks (progress reports) and their answers travel under TLS too.
  TRemoteStatement statement(compressed->OpenDirectory("data", ""));
  int reports = 0;
  statement.ProgressCallback = [&](int, bool&) { ++reports; };
  statement.Prepare("DELETE FROM PEOPLE WHERE ID > 6000");
  statement.Execute();
  EXPECT_EQ(statement.RowsAffected(), 499);
  EXPECT_GT(reports, 0);
  statement.Free();
  compressed->RemoteClient().Logout();
  plain->RemoteClient().Logout();
  EXPECT_EQ(server_->Stop(), 0);
}

TEST_F(ServerTls, AServerTheClientCannotVerifyIsRefusedAndTheServerGoesOn) {
  const auto own = remote_test::MakeCertificate(keys_.Path(), "own", "IP:127.0.0.1,DNS:localhost");
  const auto stranger =
      remote_test::MakeCertificate(keys_.Path(), "stranger", "IP:127.0.0.1,DNS:localhost");
  // Issued to the name only: a client that connects by the address finds no match.
  const auto named = remote_test::MakeCertificate(keys_.Path(), "named", "DNS:localhost");
  struct Case {
    const char* what;
    remote_test::TCertificateFiles server;
    bool tls;
    std::string ca;
  };
  const Case cases[] = {
      {"a CA that did not issue the certificate", own, true, stranger.Certificate},
      {"a certificate not issued to the address", named, true, named.Certificate},
      {"a CA file that does not exist", own, true, keys_.Path() + "/none.pem"},
      {"a plain client on the TLS port", own, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start(c.server);
    try {
      Session(c.tls, c.ca);
      ADD_FAILURE() << "connected";
    } catch (const EVUZODEEngineError& error) {
      EXPECT_TRUE(error.EngineCode() == VUZODE_REMOTECONNECT ||
                  error.EngineCode() == VUZODE_REMOTECOMMLOST)
          << EngineErrorName(error.EngineCode());
    }
    // The server is still there for a client that trusts it and asks for it by name.
    auto trusting = Session(true, c.server.Certificate, false, "localhost");
    EXPECT_EQ(trusting->OpenDirectory("data", "").RemoteHandle(), 1);
  }
  // And a TLS client on a plain port.
  server_.emplace(data_.Path());
  EXPECT_THROW(Session(true, own.Certificate), EVUZODEEngineError);
  EXPECT_EQ(Session(false, "")->OpenDirectory("data", "").RemoteHandle(), 1);
}

}  // namespace
