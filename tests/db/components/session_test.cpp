// Sessions: defaults, settings while active, messages, start and stop order, automatic names,
// loading, remote settings and the password answer.
#include "db/components/session.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/components/database.h"
#include "db/engine/cursor/data_cursor.h"
#include "db/engine/session/data_directory.h"
#include "db/engine/session/data_session.h"
#include "db/engine/session/engine.h"
#include "db/errors/engine_error.h"
#include "platform/data/login_dialog.h"
#include "tests/db/components/component_fixture.h"
#include "tests/db/engine/table/people_table.h"

namespace {

using SessionTest = ComponentTest;

// A new session's getters are read into rows of property name, value read and expected text, with
// flags and enums turned into text by std::to_string. A failing row then names its property
// instead of stopping at the first mismatch. A new session is not the default one, while the
// fixture's own session is, and it is named "Default".
TEST_F(SessionTest, NewSessionHasTheDocumentedDefaults) {
  auto* s = new TVUZODESession(owner_.get());
  EXPECT_EQ(s->EngineVersion(), "3.30");
  // The rows are filled after this call, so the EngineVersion row also shows that the setter left
  // "3.30" in place.
  s->SetEngineVersion("9.99");  // read-only: ignored
  struct Row {
    const char* name;
    std::string got, want;
  };
  const Row rows[] = {
      {"EngineVersion", s->EngineVersion(), "3.30"},
      {"Active", std::to_string(s->Active()), "0"},
      {"AutoSessionName", std::to_string(s->AutoSessionName()), "0"},
      {"ForceBufferFlush", std::to_string(s->ForceBufferFlush()), "0"},
      {"KeepConnections", std::to_string(s->KeepConnections()), "1"},
      {"LockRetryCount", std::to_string(s->LockRetryCount()), "15"},
      {"LockWaitTime", std::to_string(s->LockWaitTime()), "100"},
      {"LockProtocol", std::to_string(s->LockProtocol()), std::to_string(lpPessimistic)},
      {"PrivateDir", s->PrivateDir(), ""},
      {"ProgressSteps", std::to_string(s->ProgressSteps()), "20"},
      {"SessionName", s->SessionName(), ""},
      {"StrictChangeDetection", std::to_string(s->StrictChangeDetection()), "0"},
      {"SessionType", std::to_string(s->SessionType()), std::to_string(stLocal)},
      {"RemoteType", std::to_string(s->RemoteType()), std::to_string(rtLAN)},
      {"RemoteHost", s->RemoteHost(), ""},
      {"RemoteAddress", s->RemoteAddress(), "127.0.0.1"},
      {"RemotePort", std::to_string(s->RemotePort()), "12005"},
      {"RemoteService", s->RemoteService(), ""},
      {"RemoteTrace", std::to_string(s->RemoteTrace()), "0"},
      {"RemoteUser", s->RemoteUser(), ""},
      {"RemotePassword", s->RemotePassword(), ""},
      {"IsDefault", std::to_string(s->IsDefault()), "0"},
      {"AutoNumber", std::to_string(s->AutoNumber()), "-1"},
  };
  // The streamed row name tags each failure with the property it belongs to.
  for (const Row& row : rows) EXPECT_EQ(row.got, row.want) << row.name;
  EXPECT_TRUE(Default().IsDefault());
  EXPECT_EQ(Default().SessionName(), "Default");
}

// The empty name and every casing of "default" resolve to the Default session. Other names also
// match regardless of case, so "SECOND" finds "Second". FindSession answers an unknown name with
// nullptr, while GetSession throws with the name in its message.
TEST_F(SessionTest, FindSessionTakesEmptyAndAnyCaseOfDefault) {
  auto* s = new TVUZODESession(owner_.get());
  s->SetSessionName("Second");
  for (const char* name : {"", "default", "DEFAULT", "Default", "dEfAuLt"}) {
    EXPECT_EQ(Sessions().FindSession(name), &Default()) << name;
  }
  EXPECT_EQ(Sessions().FindSession("SECOND"), s);
  EXPECT_EQ(Sessions().FindSession("Third"), nullptr);
  EXPECT_EQ(MessageOf([] { Sessions().GetSession("Third"); }), "Session name Third is not valid.");
}

// Each row first checks that the engine session does not already hold the new value, so a pass
// shows the change arrived rather than a default that happened to match. The rows run in order,
// and the ProgressSteps row leaves 50 behind for the checks further down.
TEST_F(SessionTest, SettingsWhileActiveReachTheEngineAtOnce) {
  auto* s = new TVUZODESession(owner_.get());
  s->SetSessionName("Live");
  s->Open();
  TDataSession& engine = *s->EngineSession();
  struct Row {
    const char* name;
    std::function<void()> change;
    std::function<bool()> reached;
  };
  const std::vector<Row> rows = {
      {"PrivateDir", [&] { s->SetPrivateDir("scratch"); },
       [&] { return engine.GetPrivateDir().find("scratch") != std::string::npos; }},
      {"ProgressSteps", [&] { s->SetProgressSteps(50); },
       [&] { return engine.ProgressSteps() == 50; }},
      {"ForceBufferFlush", [&] { s->SetForceBufferFlush(true); },
       [&] { return engine.ForceBufferFlush(); }},
      {"LockRetryCount", [&] { s->SetLockRetryCount(3); },
       [&] { return engine.LockRetryCount() == 3; }},
      {"LockWaitTime", [&] { s->SetLockWaitTime(7); }, [&] { return engine.LockWaitTime() == 7; }},
      {"LockProtocol", [&] { s->SetLockProtocol(lpOptimistic); },
       [&] { return engine.LockProtocol() == 1; }},
      {"StrictChangeDetection", [&] { s->SetStrictChangeDetection(true); },
       [&] { return engine.StrictChangeDetection(); }},
      {"RemoteTrace", [&] { s->SetRemoteTrace(true); },
       [&] { return engine.RemoteSettings().Trace; }},
  };
  for (const Row& row : rows) {
    EXPECT_FALSE(row.reached()) << row.name;
    row.change();
    EXPECT_TRUE(row.reached()) << row.name;
  }
  // The value 101 is refused without an error: both the session and its engine session keep the 50
  // set by the rows above.
  s->SetProgressSteps(101);  // ignored
  EXPECT_EQ(s->ProgressSteps(), 50);
  EXPECT_EQ(engine.ProgressSteps(), 50);

  // While the session is active, the connection type, remote settings and naming settings are
  // refused with this message. The two checks after the loop show that a refused setter changes
  // nothing.
  const std::string active = "Cannot perform this operation on an active session.";
  const std::vector<std::pair<const char*, std::function<void()>>> refused = {
      {"SessionType", [&] { s->SetSessionType(stRemote); }},
      {"RemoteType", [&] { s->SetRemoteType(rtInternet); }},
      {"RemoteHost", [&] { s->SetRemoteHost("h"); }},
      {"RemoteAddress", [&] { s->SetRemoteAddress("10.0.0.1"); }},
      {"RemotePort", [&] { s->SetRemotePort(1); }},
      {"RemoteService", [&] { s->SetRemoteService("svc"); }},
      {"RemoteUser", [&] { s->SetRemoteUser("u"); }},
      {"RemotePassword", [&] { s->SetRemotePassword("p"); }},
      {"SessionName", [&] { s->SetSessionName("Other"); }},
      {"AutoSessionName", [&] { s->SetAutoSessionName(true); }},
  };
  for (const auto& [name, change] : refused) EXPECT_EQ(MessageOf(change), active) << name;
  EXPECT_EQ(s->SessionType(), stLocal);
  EXPECT_EQ(s->RemotePort(), 12005);
}

// Settings made before Open are copied into the engine session when it starts, and a ProgressSteps
// of 0 is accepted. The buffer sizes are not session settings; the engine session gets these fixed
// values at start.
TEST_F(SessionTest, StartHandsEverySettingToTheEngineSession) {
  auto* s = new TVUZODESession(owner_.get());
  s->SetSessionName("Handed");
  s->SetLockRetryCount(2);
  s->SetLockWaitTime(5);
  s->SetProgressSteps(0);
  s->SetStrictChangeDetection(true);
  s->Open();
  TDataSession& engine = *s->EngineSession();
  EXPECT_EQ(engine.LockRetryCount(), 2);
  EXPECT_EQ(engine.LockWaitTime(), 5);
  EXPECT_EQ(engine.ProgressSteps(), 0);
  EXPECT_TRUE(engine.StrictChangeDetection());
  EXPECT_FALSE(engine.Remote());
  EXPECT_EQ(engine.DataBufferBytes(), 16384u);
  EXPECT_EQ(engine.DataBufferCount(), 8192u);
  EXPECT_EQ(engine.IndexBufferBytes(), 16384u);
  EXPECT_EQ(engine.BlobBufferBytes(), 32768u);
  EXPECT_EQ(engine.BlobBufferCount(), 8192u);
}

// Most rows use sessions owned by other_owner, so they do not become siblings under owner_.
// "TAKEN" clashes with "Taken" because names compare regardless of case.
TEST_F(SessionTest, MessagesHaveTheirExactText) {
  auto* named = new TVUZODESession(owner_.get());
  named->SetSessionName("Taken");
  platform::TComponent other_owner(nullptr);
  struct Row {
    const char* situation;
    std::function<void()> action;
    std::string message;
  };
  const std::vector<Row> rows = {
      {"start without name", [&] { TVUZODESession(&other_owner).Open(); },
       "Session name is missing."},
      {"unknown name", [] { Sessions().GetSession("nope"); }, "Session name nope is not valid."},
      {"duplicate name", [&] { TVUZODESession(&other_owner).SetSessionName("TAKEN"); },
       "Session name TAKEN already exists."},
      {"auto name with a sibling", [&] { named->SetAutoSessionName(true); },
       "The active auto-session can be the only active session."},
  };
  // The sibling is made after the rows are built but before any row runs. By the time the
  // auto-name row runs, owner_ holds a second session besides named, and that is why turning on
  // the automatic name is refused.
  new TVUZODESession(owner_.get());  // the sibling
  for (const Row& row : rows) EXPECT_EQ(MessageOf(row.action), row.message) << row.situation;

  // An owner keeps at most one auto-session. The second construction throws, and the component
  // count of 1 shows the failed session was not left among the owner's components.
  platform::TComponent auto_owner(nullptr);
  auto_owner.SetName("Module");
  auto* automatic = new TVUZODESession(&auto_owner);
  automatic->SetName("Session1");
  automatic->SetAutoSessionName(true);
  EXPECT_EQ(MessageOf([&] { automatic->SetSessionName("x"); }),
            "Cannot perform this operation on the active auto-session.");
  EXPECT_EQ(MessageOf([&] { new TVUZODESession(&auto_owner); }),
            "This auto-session already exists.");
  EXPECT_EQ(auto_owner.ComponentCount(), 1);
}

// Automatic names are the component name, an underscore and AutoNumber + 1. For example, if the
// freed number is 0, the third session becomes "T_1". Turning the first session's automatic name
// off frees its number, and the next automatic session on another owner takes that lowest free
// number again.
TEST_F(SessionTest, AutomaticNamesTakeTheLowestFreeNumber) {
  platform::TComponent a(nullptr), b(nullptr), c(nullptr);
  a.SetName("A");
  b.SetName("B");
  auto* first = new TVUZODESession(&a);
  first->SetName("S");
  first->SetAutoSessionName(true);
  auto* second = new TVUZODESession(&b);
  second->SetName("S");
  second->SetAutoSessionName(true);
  EXPECT_NE(first->SessionName(), second->SessionName());
  const int freed = first->AutoNumber();
  first->SetAutoSessionName(false);
  auto* third = new TVUZODESession(&c);
  third->SetName("T");
  third->SetAutoSessionName(true);
  EXPECT_EQ(third->AutoNumber(), freed);
  EXPECT_EQ(third->SessionName(), "T_" + std::to_string(freed + 1));
  // An automatic name is not stored, which is why renaming the component renames the session.
  EXPECT_FALSE(third->StoresSessionName());
  third->SetName("U");  // renaming the component renames the session
  EXPECT_EQ(third->SessionName(), "U_" + std::to_string(freed + 1));
  // A database added to the owner is attached to it at once.
  auto* database = new TVUZODEDatabase(&c);
  EXPECT_EQ(database->Session(), third);
}

// While the owner is loading, SetActive(true) is only remembered: neither this session nor the
// default one starts until EndLoading. Loading finishes by starting the session under its
// automatic name.
TEST_F(SessionTest, ActiveReadFromAStoredFormTakesEffectAfterLoading) {
  owner_->BeginLoading();
  auto* s = new TVUZODESession(owner_.get());
  s->SetName("Session1");
  s->SetAutoSessionName(true);
  s->SetActive(true);
  EXPECT_FALSE(s->Active());
  EXPECT_FALSE(Default().Active());
  owner_->EndLoading();
  EXPECT_TRUE(s->Active());
  EXPECT_EQ(s->SessionName(), "Session1_" + std::to_string(s->AutoNumber() + 1));
}

// Opening a second session also starts the default session, and the handlers record Second's
// startup before Default's. Default's handler is cleared right after Open because it holds a
// reference to the local order vector. Closing Default then stops the other session and the engine
// too.
TEST_F(SessionTest, SecondSessionStartsDefaultAndDefaultStopsItFirst) {
  std::vector<std::string> order;
  auto* s = new TVUZODESession(owner_.get());
  s->SetSessionName("Second");
  Default().OnStartup = [&](TVUZODESession&) { order.push_back("Default"); };
  s->OnStartup = [&](TVUZODESession&) { order.push_back("Second"); };
  s->Open();
  Default().OnStartup = nullptr;
  EXPECT_EQ(order, (std::vector<std::string>{"Second", "Default"}));
  EXPECT_TRUE(Default().Active());
  EXPECT_TRUE(EngineStarted());
  EXPECT_NE(s->EngineSession(), Default().EngineSession());
  Default().Close();
  EXPECT_FALSE(s->Active());
  EXPECT_FALSE(EngineStarted());
}

// Binding to port 0 on loopback lets the system pick a free port, and getsockname reads which one
// it chose. The socket never listens and is closed at once, so a connection to that port is
// expected to fail.
TEST_F(SessionTest, RemoteSessionWithoutAServerDoesNotStart) {
  // A port nobody listens on: taken from the system, then given back.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  const int port = ntohs(address.sin_port);
  close(probe);
  auto* s = new TVUZODESession(owner_.get());
  s->SetSessionName("Far");
  s->SetSessionType(stRemote);
  s->SetRemoteType(rtInternet);
  s->SetRemoteAddress("127.0.0.1");
  s->SetRemotePort(port);
  // A 300-character user name goes along, so the failure comes from the connection and not from
  // refusing a long name.
  s->SetRemoteUser(std::string(300, 'u'));
  // If Open returns normally, FAIL marks the test failed. Otherwise the error must carry the
  // engine's connect code, a message saying the connection cannot be established, and the address
  // as its server context.
  try {
    s->Open();
    FAIL() << "a remote session started";
  } catch (const EVUZODEEngineError& error) {
    EXPECT_EQ(error.EngineCode(), VUZODE_REMOTECONNECT);
    EXPECT_NE(error.Message().find("cannot be established"), std::string::npos);
    EXPECT_EQ(error.ContextServer(), "127.0.0.1");
  }
  // A failed start leaves the session inactive and keeps the remote settings as they were set.
  EXPECT_FALSE(s->Active());
  EXPECT_EQ(s->RemotePort(), port);
  EXPECT_EQ(s->RemoteType(), rtInternet);
}

// With neither an OnPassword handler nor a password dialog, RequestPassword answers false, meaning
// no retry. The dialog set here answers true only on its first call. Once OnPassword is set, the
// dialog is no longer asked, so the count stays at 1.
TEST_F(SessionTest, PasswordRequestWithoutHandlerOrDialogIsNoRetry) {
  auto* s = new TVUZODESession(owner_.get());
  EXPECT_FALSE(s->RequestPassword());
  int dialogs = 0;
  SetPasswordDialog([&](TVUZODESession&) { return ++dialogs < 2; });
  EXPECT_TRUE(s->RequestPassword());
  s->OnPassword = [](TVUZODESession&) { return false; };
  EXPECT_FALSE(s->RequestPassword());
  EXPECT_EQ(dialogs, 1);  // a handler replaces the dialog
  SetPasswordDialog(nullptr);

  // The session is named first because a nameless session cannot start. AddPassword trims the
  // surrounding spaces, so "  secret " is stored as "secret".
  s->SetSessionName("Keys");
  s->AddPassword("  secret ");
  EXPECT_TRUE(s->EngineSession()->HasPassword("secret"));
  s->RemoveAllPasswords();
  EXPECT_EQ(s->EngineSession()->PasswordCount(), 0u);
}

// Without a handler or login dialog, the request answers true and leaves user and password as
// given. The dialog receives the remote address as the name to show. Its answers are copied back
// even when it declines, with the 300-character user cut to 255.
TEST_F(SessionTest, RemoteLoginAsksTheHandlerElseTheLoginDialog) {
  auto* s = new TVUZODESession(owner_.get());
  s->SetRemoteAddress("192.0.2.9");
  std::string user = "u", password = "p";
  EXPECT_TRUE(s->RequestRemoteLogin(user, password));  // no dialog: go on as given
  EXPECT_EQ(user + password, "up");
  std::string asked;
  platform::SetLoginDialog([&](const std::string& name, std::string& u, std::string& p) {
    asked = name;
    u = std::string(300, 'x');
    p = "typed";
    return false;
  });
  EXPECT_FALSE(s->RequestRemoteLogin(user, password));
  EXPECT_EQ(asked, "192.0.2.9");
  EXPECT_EQ(user.size(), 255u);  // answers are cut to the engine's buffers
  EXPECT_EQ(password, "typed");
  // An OnRemoteLogin handler takes precedence over the login dialog, and its answer and changed
  // user are what the request returns.
  s->OnRemoteLogin = [](TVUZODESession&, std::string& u, std::string&) {
    u = "handler";
    return true;
  };
  EXPECT_TRUE(s->RequestRemoteLogin(user, password));
  EXPECT_EQ(user, "handler");
  platform::SetLoginDialog(nullptr);
}

// The table is created with the password "Secret", and then every password is dropped, so the
// cursor lacks rights to open it. The cursor asks the session through its password callback.
TEST_F(SessionTest, EncryptedTableWithoutAnswerFailsOnceWithoutLooping) {
  auto* s = new TVUZODESession(owner_.get());
  s->SetSessionName("Locked");
  std::filesystem::create_directory("vault");
  TVUZODEDatabase& database = s->OpenDatabase("vault", nullptr);
  // The session lock is held from here to the end of the test, so each direct engine call below
  // runs under it.
  TSessionLock lock(*s);
  engine_test::CreatePeople(*database.EngineDirectory(), "T", 2, false, false, "Secret");
  s->RemoveAllPasswords();
  int asked = 0;
  auto open = [&] {
    TDataCursor cursor(*database.EngineDirectory());
    cursor.SetTableName("T");
    cursor.SetPasswordCallback([&](TDataCursor&) {
      ++asked;
      return s->RequestPassword();
    });
    cursor.OpenCursor();
  };
  // With no handler and no dialog, RequestPassword says not to retry. The open fails with the
  // rights error after a single ask instead of asking again and again.
  EXPECT_EQ(engine_test::CodeOf(open), VUZODE_NOTSUFFTABLERIGHTS);
  EXPECT_EQ(asked, 1);
  // This handler adds the missing password and asks for a retry, so the second open succeeds after
  // one more ask, bringing the count to 2.
  s->OnPassword = [](TVUZODESession& session) {
    session.AddPassword("Secret");
    return true;
  };
  EXPECT_EQ(engine_test::CodeOf(open), 0);
  EXPECT_EQ(asked, 2);
}

}  // namespace
