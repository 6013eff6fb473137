// A writer killed at random moments (SIGKILL) must leave a table that opens for writing, passes
// verify(), and holds every record whose Post returned, as last posted. A child process runs
// inserts, updates, deletes, reopenings and the odd emptying, announcing each change before it
// starts and after it returns; the parent kills it, reopens the table and checks it against the
// announced changes. QC_KILL_ROUNDS sets the number of kills (default 30).
#include "TableTestSupport.h"

#include "storage/tables/MiniTable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <optional>
#include <poll.h>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* kSchema = R"(
field ID A
field Name S 40
field Num I
field Note S 200
index Primary ID
index ByName Name;Num case-insensitive
index ByNum Num descending
)";

struct TRow {
  std::string name;
  int64_t num = 0;
  bool operator==(const TRow&) const = default;
};

// The note repeats the name and number, so a torn record shows as a note that does not match.
std::string NoteFor(const TRow& row) {
  std::string note;
  while (note.size() < 150) note += row.name + "/" + std::to_string(row.num) + ";";
  return note;
}

struct TChange {
  char kind = 0;  // I insert, U update, D delete, E empty, R reopen
  int64_t id = -1;
  TRow row;
};

std::string Describe(const TChange& c) {
  std::ostringstream out;
  out << c.kind << ' ' << c.id << ' ' << c.row.num << ' ' << c.row.name;
  return out.str();
}

TChange Parse(const std::string& text) {
  std::istringstream in(text);
  TChange c;
  in >> c.kind >> c.id >> c.row.num >> c.row.name;
  return c;
}

void Say(int fd, char mark, const TChange& change) {
  std::string line = std::string(1, mark) + Describe(change) + "\n";
  if (::write(fd, line.data(), line.size()) < 0) ::_exit(3);
}

// The child: changes the table until it is killed.
[[noreturn]] void Writer(const std::string& path, int fd, uint32_t seed) {
  std::mt19937 random(seed);
  TMiniTable table;
  table.SetTableName(path);
  table.Open();
  std::vector<int64_t> ids;
  for (table.First(); !table.AtEnd(); table.Next()) ids.push_back(table.FieldByName("ID").AsInteger());
  auto randomRow = [&] {
    TRow row;
    row.name = "n" + std::to_string(random() % 500);
    row.num = int64_t(random() % 100000) - 50000;
    return row;
  };
  auto fill = [&](const TRow& row) {
    table.SetFieldValue("Name", row.name);
    table.SetFieldValue("Num", row.num);
    table.SetFieldValue("Note", NoteFor(row));
  };
  for (;;) {
    int dice = int(random() % 1000);
    TChange change;
    if (dice == 0) {
      change.kind = 'E';
    } else if (dice < 8) {
      change.kind = 'R';
    } else if (ids.size() < 200 || dice < 400) {
      change.kind = 'I';
    } else {
      change.kind = dice < 700 ? 'U' : 'D';
      change.id = ids[random() % ids.size()];
    }
    if (change.kind == 'I' || change.kind == 'U') change.row = randomRow();
    if (change.kind == 'I') change.id = table.Engine().NextAutoIncrement();
    Say(fd, '?', change);
    switch (change.kind) {
      case 'E':
        table.EmptyTable();
        ids.clear();
        break;
      case 'R':
        table.Close();
        table.Open();
        break;
      case 'I':
        table.Append();
        fill(change.row);
        table.Post();
        ids.push_back(change.id);
        break;
      case 'U':
        if (!table.Locate("ID", {change.id})) ::_exit(4);
        table.Edit();
        fill(change.row);
        table.Post();
        break;
      case 'D':
        if (!table.Locate("ID", {change.id})) ::_exit(4);
        table.Delete();
        ids.erase(std::find(ids.begin(), ids.end(), change.id));
        break;
    }
    Say(fd, '!', change);
  }
}

class TKilledWriter : public ::testing::Test {
protected:
  // Reads announcements until the deadline, then kills the child and reads the rest.
  std::string RunAndKill(pid_t child, int fd, std::chrono::microseconds lifetime) {
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + lifetime;
    char buffer[65536];
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, int(left.count())) > 0) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, size_t(n));
      }
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    ::close(fd);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, status " << status;
    return text;
  }

  // Applies the completed changes; returns the change that was under way, if any.
  std::optional<TChange> Replay(const std::string& log) {
    std::istringstream in(log);
    std::string line;
    std::optional<TChange> pending;
    while (std::getline(in, line)) {
      if (line.size() < 2) continue;
      TChange change = Parse(line.substr(1));
      if (line[0] == '?') {
        pending = change;
        continue;
      }
      pending.reset();
      Apply(m_model, change);
    }
    return pending;
  }

  static void Apply(std::map<int64_t, TRow>& model, const TChange& change) {
    switch (change.kind) {
      case 'I':
      case 'U': model[change.id] = change.row; break;
      case 'D': model.erase(change.id); break;
      case 'E': model.clear(); break;
    }
  }

  std::map<int64_t, TRow> m_model;
};

TEST_F(TKilledWriter, LosesNoPostedRecord) {
  TTempFolder folder;
  std::string path = folder.File("kill.mti");
  CreateTable(path, ParseTableSchema(kSchema));
  int rounds = 30;
  if (const char* env = std::getenv("QC_KILL_ROUNDS")) rounds = std::max(1, std::atoi(env));
  std::mt19937 random(4242);
  int interrupted = 0;
  for (int round = 0; round < rounds; ++round) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipeFds[0]);
      Writer(path, pipeFds[1], uint32_t(round * 7919 + 1));
    }
    ::close(pipeFds[1]);
    std::string log = RunAndKill(child, pipeFds[0], std::chrono::microseconds(2000 + random() % 60000));
    std::optional<TChange> pending = Replay(log);
    if (pending) ++interrupted;

    TmtbDBEng engine;
    ASSERT_EQ(engine.Open(path, false), 0) << "round " << round << ": " << engine.OpenFailure();
    std::vector<std::string> problems = engine.Verify();
    ASSERT_TRUE(problems.empty()) << "round " << round << "\n" << JoinProblems(problems);
    std::map<int64_t, TRow> found;
    for (bool more = engine.First(); more; more = engine.Next()) {
      TRecordImage rec(engine.Definition(), engine.CurrentRecord());
      TRow row{rec.GetText(1), rec.GetInt(2)};
      ASSERT_EQ(rec.GetText(3), NoteFor(row)) << "torn record " << rec.GetInt(0);
      found[rec.GetInt(0)] = row;
    }
    engine.Close();
    if (found != m_model && pending) {  // the change under way may have been stored
      std::map<int64_t, TRow> after = m_model;
      Apply(after, *pending);
      ASSERT_EQ(found, after) << "round " << round << ": neither before nor after " << Describe(*pending);
      m_model = after;
    }
    ASSERT_EQ(found, m_model) << "round " << round << ", change under way: "
                              << (pending ? Describe(*pending) : "none");
  }
  EXPECT_GE(interrupted, rounds / 4) << "kills should often land inside a change";
}

}  // namespace
