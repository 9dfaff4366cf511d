// Remote sessions against PostgreSQL through libpq, both over TCP on 127.0.0.1 on this
// machine. The bench starts a private PostgreSQL cluster in its scratch folder (initdb and
// pg_ctl of the newest /usr/lib/postgresql/*/bin, listening on 127.0.0.1 only on a free port,
// its unix sockets in the scratch folder; as the unprivileged user pebrio-bench, made when
// missing, when run as root, since PostgreSQL refuses root) and a vuzode-server on another free
// port. Both serve the same 100,000 rows (K primary key, V, S a short text).
//   remote_lookup: 10,000 lookups of a random key, one round trip each (our REQUEST_FIND with
//                  the record; their prepared SELECT ... WHERE k = $1);
//   remote_scan:   every row of the table, ours through a cursor reading 5,000 records ahead,
//                  theirs one prepared SELECT whose result libpq receives whole;
//   remote_insert: 10,000 inserts in one transaction (ours Append, theirs a prepared INSERT).
// Three rounds, the sides taking turns to go first; each side's median is compared. The sums of
// what was read must agree. Where PostgreSQL cannot be started the bench says why and stops
// with status 0. Prints "ratio NAME X" lines (our time over theirs) last.
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "db/engine/cursor/data_cursor.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/remote_cursor.h"
#include "db/engine/remote/remote_position.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/session/data_directory.h"
#include "db/engine/session/data_session.h"
#include "db/engine/table/table_definition.h"
#include "db/errors/engine_error.h"
#include "db/storage/data/field_value.h"
#include "db/storage/index/index_key.h"
#include "tests/db/engine/remote/server_process.h"

namespace {

using bench::Clock;
using bench::Fail;
using bench::Seconds;

// Row count of BENCH on both sides; the keys run from 1 to kRows.
constexpr int kRows = 100000;
constexpr int kLookups = 10000;
constexpr int kInserts = 10000;
constexpr int kRounds = 3;
// The number of records the scan cursor reads ahead per fetch.
constexpr uint32_t kReadAhead = 5000;
const char* const kBenchUser = "pebrio-bench";

// Computed in 64 bits, then reduced modulo 100003. For example, k = 13 gives 102947 % 100003 =
// 2944. The PostgreSQL fill uses the same formula with bigint, so both sides store equal V values.
int32_t ValueOf(int32_t k) {
  return static_cast<int32_t>((int64_t{k} * 7919) % 100003);
}
// For example, "s100000" has 7 characters, within the 12 that S allows.
std::string TextOf(int32_t k) {
  return "s" + std::to_string(k);
}

// A port on 127.0.0.1 that nothing listens on right now.
int FreePort() {
  // Binding to port 0 (the zero-initialised sin_port) lets the kernel pick a port; getsockname
  // reads it back.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  // Short-circuit evaluation skips bind and getsockname when socket failed.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    Fail("no free port");
  }
  // Only the number survives; the socket is closed before returning.
  close(fd);
  return ntohs(address.sin_port);
}

// The private PostgreSQL cluster; stopped (immediately) when it goes.
class TPostgres {
 public:
  // Answers an empty text when started, else why not.
  std::string Start(const std::filesystem::path& scratch) {
    std::string bin;
    std::error_code ignored;
    // The error_code overload yields no entries, instead of throwing, when the folder is missing.
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ignored)) {
      const std::string candidate = (entry.path() / "bin").string();
      if (std::filesystem::exists(candidate + "/initdb") &&
          (bin.empty() || entry.path().filename().string() > bin)) {
        bin = candidate;
      }
    }
    if (bin.empty()) return "no initdb under /usr/lib/postgresql/*/bin";
    std::string prefix;
    data_ = scratch / "pg";
    const std::filesystem::path sockets = scratch / "pgsock";
    std::filesystem::create_directories(data_);
    std::filesystem::create_directories(sockets);
    // As root, the cluster runs as kBenchUser. The user is created with useradd if getpwnam cannot
    // find it, and every command below gets a runuser prefix.
    if (geteuid() == 0) {
      if (getpwnam(kBenchUser) == nullptr &&
          std::system((std::string("useradd --system --no-create-home --shell /usr/sbin/nologin ") +
                       kBenchUser + " >/dev/null 2>&1")
                          .c_str()) != 0) {
        return std::string("cannot make the user ") + kBenchUser;
      }
      const passwd* user = getpwnam(kBenchUser);
      if (user == nullptr) return std::string("no user ") + kBenchUser;
      // The scratch, data and socket folders are given to that user so initdb and the server can
      // write there.
      for (const auto& path : {scratch, data_, sockets}) {
        if (chown(path.c_str(), user->pw_uid, user->pw_gid) != 0)
          return "cannot chown " + path.string();
      }
      prefix = std::string("runuser -u ") + kBenchUser + " -- ";
    }
    // The port is fixed before initdb so pg_ctl can pass it to the server.
    port_ = FreePort();
    // The server writes its own log (as its user); initdb's output goes to ours.
    const std::string log = (data_ / "server.log").string();
    // Trust authentication for user postgres is what lets the conninfo in main connect without a
    // password.
    const std::string init = prefix + bin + "/initdb -D " + data_.string() +
                             " -A trust -U postgres -E UTF8 --locale=C --no-sync >/dev/null 2>&1";
    if (std::system(init.c_str()) != 0) return "initdb failed";
    pg_ctl_ = prefix + bin + "/pg_ctl -D " + data_.string();
    // -w waits until the server accepts connections. -k puts the unix sockets in the scratch
    // folder, and listen_addresses limits TCP to loopback.
    const std::string start = pg_ctl_ + " -w -l " + log +
                              " -o \"-c listen_addresses=127.0.0.1 -p " + std::to_string(port_) +
                              " -k " + sockets.string() + "\" start >/dev/null 2>&1";
    if (std::system(start.c_str()) != 0) return "pg_ctl start failed";
    // Set only after a successful start, so the destructor stops only a running cluster.
    started_ = true;
    return {};
  }
  ~TPostgres() {
    if (started_) std::system((pg_ctl_ + " -m immediate stop >/dev/null 2>&1").c_str());
  }
  int Port() const { return port_; }

 private:
  std::filesystem::path data_;
  std::string pg_ctl_;
  int port_ = 0;
  bool started_ = false;
};

// Both command-ok and tuples-ok count as success. On failure the result is cleared before Fail is
// called with the connection's error message.
void CheckPq(PGresult* result, PGconn* connection, const char* what) {
  const ExecStatusType status = PQresultStatus(result);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    const std::string message = PQerrorMessage(connection);
    PQclear(result);
    Fail(std::string("postgres ") + what + ": " + message);
  }
}

void Exec(PGconn* connection, const char* sql) {
  PGresult* result = PQexec(connection, sql);
  CheckPq(result, connection, sql);
  PQclear(result);
}

void Prepare(PGconn* connection, const char* name, const char* sql, int parameters) {
  PGresult* result = PQprepare(connection, name, sql, parameters, nullptr);
  CheckPq(result, connection, sql);
  PQclear(result);
}

// Their side: the connection and the three prepared statements.
struct TTheirs {
  PGconn* Connection = nullptr;

  // Sums column 1 (v) over the rows found. A key with no row adds nothing, but every key drawn in
  // main lies in 1..kRows.
  int64_t Lookups(const std::vector<int32_t>& keys) {
    int64_t sum = 0;
    for (int32_t key : keys) {
      const std::string text = std::to_string(key);
      const char* values[] = {text.c_str()};
      PGresult* result = PQexecPrepared(Connection, "lookup", 1, values, nullptr, nullptr, 0);
      CheckPq(result, Connection, "lookup");
      if (PQntuples(result) == 1) sum += std::atoi(PQgetvalue(result, 0, 1));
      PQclear(result);
    }
    return sum;
  }
  // Receives the whole result at once, then sums k + v + the length of s per row, the same sum
  // TOurs::Scan computes.
  int64_t Scan() {
    PGresult* result = PQexecPrepared(Connection, "scan", 0, nullptr, nullptr, nullptr, 0);
    CheckPq(result, Connection, "scan");
    int64_t sum = 0;
    const int rows = PQntuples(result);
    for (int i = 0; i < rows; ++i) {
      sum += std::atoi(PQgetvalue(result, i, 0)) + std::atoi(PQgetvalue(result, i, 1)) +
             static_cast<int64_t>(std::strlen(PQgetvalue(result, i, 2)));
    }
    PQclear(result);
    return sum;
  }
  // One transaction for keys first through first + kInserts − 1; main passes a different first in
  // each round.
  void Inserts(int32_t first) {
    Exec(Connection, "BEGIN");
    for (int32_t k = first; k < first + kInserts; ++k) {
      const std::string key = std::to_string(k), value = std::to_string(ValueOf(k));
      const std::string text = TextOf(k);
      const char* values[] = {key.c_str(), value.c_str(), text.c_str()};
      PGresult* result = PQexecPrepared(Connection, "insert", 3, values, nullptr, nullptr, 0);
      CheckPq(result, Connection, "insert");
      PQclear(result);
    }
    Exec(Connection, "COMMIT");
  }
};

// K and V are integers and S a 12-byte string. The one index is unique on field 1 (K), which
// serves as the primary key for lookups.
TTableDefinition BenchDefinition() {
  TTableDefinition definition;
  definition.Fields = {bench::Field(1, "K", kFieldInteger, 0),
                       bench::Field(2, "V", kFieldInteger, 0),
                       bench::Field(3, "S", kFieldString, 12)};
  IndexDescriptor primary;
  primary.Unique = true;
  primary.FieldCount = 1;
  primary.FieldNumbers[0] = 1;
  definition.Indexes = {primary};
  return definition;
}

// Our tables, made locally before the server starts: BENCH with the rows, INS empty. Answers
// the key layout of BENCH's primary index, for the lookups' keys.
TKeyLayout MakeOurTables(const std::filesystem::path& folder) {
  // BENCH must come first in the list, because the loop breaks at INS, right after creating it, so
  // INS stays empty. The layout returned is BENCH's.
  TDataSession session;
  TDataDirectory& directory = session.OpenDirectory("data", folder.string());
  TKeyLayout layout;
  for (const char* name : {"BENCH", "INS"}) {
    TDataCursor cursor(directory);
    cursor.SetTableName(name);
    cursor.SetExclusive(true);
    cursor.CreateTable(BenchDefinition(), false);
    cursor.OpenCursor();
    if (std::string(name) == "INS") break;
    std::vector<uint8_t> record(cursor.RecordSize());
    const std::vector<FieldDescriptor>& fields = cursor.FieldDescriptors();
    for (int32_t k = 1; k <= kRows; ++k) {
      // The record is zeroed for each row so no bytes carry over from the previous one.
      std::fill(record.begin(), record.end(), 0);
      SetFieldInteger(record, fields[0], k);
      SetFieldInteger(record, fields[1], ValueOf(k));
      SetFieldString(record, fields[2], TextOf(k));
      cursor.AppendRecord(record.data(), false);
    }
    layout = *cursor.KeyLayout();
  }
  return layout;
}

// Our side: a remote session on the server, a cursor of our own for the lookups (raw
// requests), a read-ahead cursor on BENCH and one on INS.
struct TOurs {
  TDataSession Session;
  TDataDirectory* Directory = nullptr;
  TKeyLayout Layout;
  int32_t LookupHandle = 0;
  std::vector<FieldDescriptor> Fields;
  std::unique_ptr<TRemoteCursor> Scanner;
  std::unique_ptr<TRemoteCursor> Inserter;

  // Connects and logs in, then opens the directory on the server. A cursor on BENCH is made and
  // opened by raw requests, and its handle is kept for Lookups. Scanner and Inserter share the
  // same client.
  void Open(int port) {
    Session.SetRemote(true);
    TDataSession::TRemoteSettings& remote = Session.RemoteSettings();
    remote.Port = port;
    remote.User = "kim";
    remote.Password = "secret";
    Session.RemoteClient().Connect();
    Session.RemoteClient().Login();
    Directory = &Session.OpenDirectory("data", "");
    TRemoteClient& client = Session.RemoteClient();
    client.BeginRequest(REQUEST_CREATECURSOR).AddValue<int32_t>(Directory->RemoteHandle());
    client.TransactChecked();
    // The reply carries the new cursor's handle, which every later raw request on it must name.
    LookupHandle = client.Reply().ReadValue<int32_t>();
    TFrameWriter& open = client.BeginRequest(REQUEST_OPENCURSOR);
    open.AddValue<int32_t>(LookupHandle);
    open.AddText("BENCH");
    open.AddBool(false);
    // These three flags are the same as those passed to Scanner's Open on BENCH.
    open.AddBool(true);
    open.AddBool(false);
    client.TransactChecked();
    Scanner = std::make_unique<TRemoteCursor>(client);
    Scanner->Open(Directory->RemoteHandle(), "BENCH", false, true, false);
    Scanner->SetReadAhead(kReadAhead);
    // Taken from BENCH but also used for INS records, since both tables share BenchDefinition.
    Fields = Scanner->Table().Fields;
    Inserter = std::make_unique<TRemoteCursor>(client);
    Inserter->Open(Directory->RemoteHandle(), "INS", false, false, false);
  }

  // For each key, a record is built with only K set. It is encoded into an index key with Layout,
  // which main sets from MakeOurTables before Open, and one REQUEST_FIND is sent per key. The sum
  // of V over found records must match TTheirs::Lookups.
  int64_t Lookups(const std::vector<int32_t>& keys) {
    TRemoteClient& client = Session.RemoteClient();
    std::vector<uint8_t> record(Scanner->RecordSize());
    IndexKey key(Layout.KeyLength);
    int64_t sum = 0;
    for (int32_t k : keys) {
      std::fill(record.begin(), record.end(), 0);
      SetFieldInteger(record, Fields[0], k);
      EncodeKey(Layout, record, key);
      TFrameWriter& request = client.BeginRequest(REQUEST_FIND);
      request.AddValue<int32_t>(LookupHandle);
      request.AddItem({});  // the position: before the first record
      request.AddBool(true);
      request.AddBool(false);
      request.AddItem({key.Bytes.data(), key.Length});
      request.AddValue<uint32_t>(0);
      request.AddBool(false);
      request.AddValue<uint8_t>(0);
      request.AddBool(true);
      client.TransactChecked();
      TItemReader& reply = client.Reply();
      const bool found = reply.ReadBool();
      // The reply is read in order, so the position state must be consumed, even though unused,
      // before the record item.
      ReadPositionState(reply);
      reply.ReadItem(record);
      int64_t value = 0;
      // A value that GetFieldInteger does not answer adds nothing.
      if (found && GetFieldInteger(record, Fields[1], value)) sum += value;
    }
    return sum;
  }
  int64_t Scan() {
    std::vector<uint8_t> record(Scanner->RecordSize());
    std::string text;
    int64_t sum = 0;
    // Rewinds first so that every round scans all rows again.
    Scanner->SetToBegin();
    while (Scanner->GetNext(record) == 0) {
      int64_t k = 0, v = 0;
      GetFieldInteger(record, Fields[0], k);
      GetFieldInteger(record, Fields[1], v);
      GetFieldString(record, Fields[2], text);
      sum += k + v + static_cast<int64_t>(text.size());
    }
    return sum;
  }
  void Inserts(int32_t first) {
    std::vector<uint8_t> record(Inserter->RecordSize());
    // One transaction on the directory, matching the single BEGIN/COMMIT on their side.
    Directory->StartTransaction();
    for (int32_t k = first; k < first + kInserts; ++k) {
      std::fill(record.begin(), record.end(), 0);
      SetFieldInteger(record, Fields[0], k);
      SetFieldInteger(record, Fields[1], ValueOf(k));
      SetFieldString(record, Fields[2], TextOf(k));
      Inserter->Append(record, false);
    }
    Directory->Commit();
  }
};

double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  // With kRounds = 3 the sorted index is 1, the middle time.
  return times[times.size() / 2];
}

struct TTiming {
  const char* Name;
  double Ours;
  double Theirs;
};

// Runs each side kRounds times, taking turns to go first; the sums of both sides must agree.
TTiming Compare(const char* name, const std::function<int64_t(int)>& ours,
                const std::function<int64_t(int)>& theirs) {
  // a gathers our times and b theirs, one of each per round.
  std::vector<double> a, b;
  for (int round = 0; round < kRounds; ++round) {
    int64_t sumOurs = 0, sumTheirs = 0;
    for (int turn = 0; turn < 2; ++turn) {
      // Round 0 runs ours first, round 1 theirs first, round 2 ours first again.
      const bool oursNow = (turn == 0) == (round % 2 == 0);
      const Clock::time_point start = Clock::now();
      if (oursNow) {
        sumOurs = ours(round);
        a.push_back(Seconds(start));
      } else {
        sumTheirs = theirs(round);
        b.push_back(Seconds(start));
      }
    }
    // The insert comparison returns 0 on both sides, so only lookup and scan sums are really
    // checked.
    if (sumOurs != sumTheirs) {
      Fail(std::string(name) + ": the two sides read different values (" + std::to_string(sumOurs) +
           " and " + std::to_string(sumTheirs) + ")");
    }
  }
  const TTiming timing{name, Median(a), Median(b)};
  std::printf("%-14s ours %.4f s  postgres %.4f s\n", name, timing.Ours, timing.Theirs);
  std::fflush(stdout);
  return timing;
}

}  // namespace

int main() {
  const std::filesystem::path scratch = bench::MakeScratchFolder("pebrio_bench_remote");
  // Mode 755, so other users, such as the one the cluster may run as, can enter the folder.
  std::filesystem::permissions(
      scratch, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                   std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                   std::filesystem::perms::others_exec);
  std::vector<TTiming> timings;
  {
    // Scoped so that the destructor stops the cluster before the scratch folder is removed below.
    TPostgres postgres;
    const std::string why = postgres.Start(scratch);
    // A cluster that cannot start is not a failure: the scratch folder is removed and the status
    // stays 0.
    if (!why.empty()) {
      std::printf("skipped: PostgreSQL cannot be started here: %s\n", why.c_str());
      std::error_code ignored;
      std::filesystem::remove_all(scratch, ignored);
      return 0;
    }
    TTheirs theirs;
    const std::string conninfo =
        "host=127.0.0.1 port=" + std::to_string(postgres.Port()) + " user=postgres dbname=postgres";
    theirs.Connection = PQconnectdb(conninfo.c_str());
    if (PQstatus(theirs.Connection) != CONNECTION_OK) {
      Fail(std::string("postgres connect: ") + PQerrorMessage(theirs.Connection));
    }
    Exec(theirs.Connection,
         "CREATE TABLE bench (k integer PRIMARY KEY, v integer NOT NULL, s varchar(12) NOT NULL)");
    Exec(theirs.Connection,
         "CREATE TABLE ins (k integer PRIMARY KEY, v integer NOT NULL, s varchar(12) NOT NULL)");
    // Same V and S formulas as ValueOf and TextOf, so both sides hold identical rows.
    Exec(theirs.Connection,
         ("INSERT INTO bench SELECT k, (k::bigint * 7919 % 100003)::integer, 's' || k FROM "
          "generate_series(1, " +
          std::to_string(kRows) + ") AS k")
             .c_str());
    // Vacuum and statistics are done before any timing starts.
    Exec(theirs.Connection, "VACUUM ANALYZE bench");
    Prepare(theirs.Connection, "lookup", "SELECT k, v, s FROM bench WHERE k = $1", 1);
    Prepare(theirs.Connection, "scan", "SELECT k, v, s FROM bench", 0);
    Prepare(theirs.Connection, "insert", "INSERT INTO ins (k, v, s) VALUES ($1, $2, $3)", 3);

    const std::filesystem::path folder = scratch / "vuzode";
    std::filesystem::create_directories(folder);
    try {
      TOurs ours;
      // Our tables are created before the server process starts on the folder.
      ours.Layout = MakeOurTables(folder);
      remote_test::TServerProcess server(folder.string());
      ours.Open(server.Port());

      // A fixed seed; both sides look up the same keys in the same order.
      std::mt19937 random(20261213);
      std::vector<int32_t> keys(kLookups);
      for (int32_t& key : keys) key = static_cast<int32_t>(1 + random() % kRows);
      // PEBRIO_BENCH_REMOTE_ONLY=lookup, scan or insert runs one comparison (for profiling).
      const char* only = std::getenv("PEBRIO_BENCH_REMOTE_ONLY");
      // Runs every comparison when PEBRIO_BENCH_REMOTE_ONLY is unset, else only the one named.
      auto wanted = [&](const char* name) { return only == nullptr || std::string(only) == name; };
      if (wanted("lookup"))
        timings.push_back(Compare(
            "remote_lookup", [&](int) { return ours.Lookups(keys); },
            [&](int) { return theirs.Lookups(keys); }));
      if (wanted("scan"))
        timings.push_back(Compare(
            "remote_scan", [&](int) { return ours.Scan(); }, [&](int) { return theirs.Scan(); }));
      if (wanted("insert"))
        timings.push_back(Compare(
            "remote_insert",
            [&](int round) {
              // Offsetting by round keeps INS keys distinct: rounds 0, 1 and 2 insert 1–10000,
              // 10001–20000 and 20001–30000.
              ours.Inserts(1 + round * kInserts);
              return 0;
            },
            [&](int round) {
              theirs.Inserts(1 + round * kInserts);
              return 0;
            }));
      // Both cursors are released while the session is still logged in.
      ours.Scanner.reset();
      ours.Inserter.reset();
      ours.Session.RemoteClient().Logout();
    } catch (const EVUZODEEngineError& error) {
      // The PostgreSQL connection is closed before Fail is called with the engine error.
      PQfinish(theirs.Connection);
      Fail(std::string("engine error: ") + error.what());
    }
    PQfinish(theirs.Connection);
  }
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  for (const TTiming& timing : timings) {
    // The ratio is our median over theirs; for example, 0.2 s against 0.4 s prints 0.500.
    std::printf("ratio %s_vs_postgres %.3f\n", timing.Name, timing.Ours / timing.Theirs);
  }
  return 0;
}
