/*
 * Checks that only one copy per name can hold the lock, that a refused copy makes the holder emit
 * showRequested, and that lock and socket live in a private folder. Some tests use several
 * SingleInstance objects in one process. Others start this same binary as a child through
 * StartHolder, which hands over name and mode in the environment; the child prints "ready" and
 * "shown", and the parent waits for them with WaitForLine. EnsureApp has to run first in each,
 * since it provides the Qt application and the runtime folder.
 */
#include "common/qt/SingleInstance.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <cstdio>
#include <cstdlib>

#include "common/velmarToolUnit_crypto.h"
#include "tests/support/TempDir.h"

namespace velmar {
namespace {

void EnsureApp() {
  static int argc = 1;
  static char name[] = "test_SingleInstance";
  static char* argv[] = {name, nullptr};
  // Made once and never deleted, so it is not torn down among the other statics at exit. An
  // application that already exists is used instead.
  static QCoreApplication* app =
      QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  (void)app;
  // Locks and sockets in a private folder of this test's own (the holder
  // children inherit it), never beside the test program.
  static test::TempDir runtime;
  // Runs at every call, which also undoes changes an earlier test made to the variable. A holder
  // child must keep the value it inherited: with a folder of its own it would never meet its
  // parent's lock.
  if (!std::getenv("VELMAR_HOLD_NAME")) ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
}

QString UniqueName() { return QString::fromStdString("过磅系统 " + NewGuidHex()); }

// This same test binary, started as the first copy holding `name`.
std::unique_ptr<QProcess> StartHolder(const QString& name, const char* mode) {
  // Returns as soon as the start is requested. Callers wait for "ready" before relying on the lock
  // being held. Destroying the QProcess kills a child still running, so a failed assertion leaves
  // none behind.
  auto p = std::make_unique<QProcess>();
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("VELMAR_HOLD_NAME", name);
  env.insert("VELMAR_HOLD_MODE", mode);
  p->setProcessEnvironment(env);
  p->setProgram(QStringLiteral("/proc/self/exe"));
  p->setArguments({QStringLiteral("--gtest_filter=SingleInstanceHolder.Run")});
  p->start();
  return p;
}

// Collects output across reads, because a line may arrive in pieces, and gives up after about 10
// seconds (100 rounds of 100 ms). Output is read before the state is checked, so the last words of
// a child that has ended still count. Text read beyond the match is dropped, so the next awaited
// line should be triggered only after this returns.
bool WaitForLine(QProcess& p, const QByteArray& line) {
  QByteArray seen;
  for (int i = 0; i < 100; ++i) {
    p.waitForReadyRead(100);
    seen += p.readAllStandardOutput();
    if (seen.contains(line)) return true;
    if (p.state() == QProcess::NotRunning) break;
  }
  return false;
}

// Not a test on its own: the child side of the tests below.
TEST(SingleInstanceHolder, Run) {
  const char* name = std::getenv("VELMAR_HOLD_NAME");
  if (!name) GTEST_SKIP() << "only run as a child";
  EnsureApp();
  SingleInstance first(QString::fromUtf8(name));
  ASSERT_TRUE(first.Acquire());
  // The spy is in place before "ready" is printed; otherwise a quick request from the parent could
  // go unrecorded.
  QSignalSpy shown(&first, &SingleInstance::showRequested);
  std::printf("ready\n");
  // Standard output is a pipe here and therefore buffered; without the flush the parent would not
  // see the line in time.
  std::fflush(stdout);
  const bool untilKilled = std::string(std::getenv("VELMAR_HOLD_MODE")) == "hold";
  // Waiting runs the event loop, which lets the child answer other copies. Both limits are finite,
  // so a child whose parent is gone still ends.
  if (shown.wait(untilKilled ? 60000 : 10000)) {
    std::printf("shown\n");
    std::fflush(stdout);
  }
}

TEST(SingleInstance, SecondObjectIsRefusedAndAsksTheFirstToShow) {
  EnsureApp();
  const QString name = UniqueName();
  auto first = std::make_unique<SingleInstance>(name);
  ASSERT_TRUE(first->Acquire());
  QSignalSpy shown(first.get(), &SingleInstance::showRequested);

  SingleInstance second(name);
  EXPECT_FALSE(second.Acquire());
  // The signal may already have come during Acquire. Calling wait alone would then look for a
  // second one and time out, so the count is tested first.
  EXPECT_TRUE(shown.count() == 1 || shown.wait(5000));
  EXPECT_EQ(shown.count(), 1);

  SingleInstance other(UniqueName());  // another name is not blocked
  EXPECT_TRUE(other.Acquire());

  first.reset();  // the first closes: the next start runs
  SingleInstance third(name);
  EXPECT_TRUE(third.Acquire());
}

TEST(SingleInstance, RunningProcessIsToldToShowItself) {
  EnsureApp();
  const QString name = UniqueName();
  auto holder = StartHolder(name, "notify");
  // Without this the parent could take the lock before the child does, and the roles would be
  // swapped.
  ASSERT_TRUE(WaitForLine(*holder, "ready"));
  SingleInstance second(name);
  EXPECT_FALSE(second.Acquire());
  EXPECT_TRUE(WaitForLine(*holder, "shown"));
  holder->waitForFinished(10000);
}

TEST(SingleInstance, LockOfKilledProcessDoesNotBlockANewStart) {
  EnsureApp();
  const QString name = UniqueName();
  auto holder = StartHolder(name, "hold");
  ASSERT_TRUE(WaitForLine(*holder, "ready"));
  holder->kill();  // SIGKILL: lock file and socket stay behind
  // The kill is only a request; the process must be gone before the lock can count as abandoned.
  ASSERT_TRUE(holder->waitForFinished(10000));
  SingleInstance next(name);
  // Makes sure a lock file really was left behind, as the next check would prove nothing without
  // one.
  ASSERT_TRUE(QFile::exists(next.LockFilePath()));
  EXPECT_TRUE(next.Acquire());

  // And it serves later starts as the new first copy.
  QSignalSpy shown(&next, &SingleInstance::showRequested);
  SingleInstance later(name);
  EXPECT_FALSE(later.Acquire());
  EXPECT_TRUE(shown.count() == 1 || shown.wait(5000));
}

struct FolderState {
  bool exists = false;
  uid_t owner = 0;
  unsigned mode = 0;
};

// Uses lstat, so a link to a folder is reported as not existing rather than as its target. The
// mask keeps the setuid, setgid and sticky bits, so a folder carrying one of them does not compare
// equal to 0700.
FolderState StateOf(const std::filesystem::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  return {true, st.st_uid, static_cast<unsigned>(st.st_mode & 07777)};
}

// Where the lock goes, by what the account's runtime folder and the program
// folder hold; a folder another account could enter or own is never used.
TEST(SingleInstance, LockAndSocketLiveInAFolderOnlyThisAccountMayEnter) {
  EnsureApp();
  const bool root = ::geteuid() == 0;
  // Must match the folder name SingleInstance uses inside the program folder, for example
  // "run-1000" for user id 1000.
  const std::string runName = "run-" + std::to_string(::geteuid());
  enum class Runtime { Private, Unset, Relative, Open, OthersOwn };
  enum class RunDir { Missing, Open, OthersOwn, Link };
  enum class Want { Runtime, ProgramFolder, Refused };
  // One row sets the state of XDG_RUNTIME_DIR, the state of the run folder before the start, and
  // where the lock should end up.
  struct Case {
    const char* what;
    Runtime runtime;
    RunDir runDir;
    Want want;
    bool needsRoot;
  } cases[] = {
      {"the runtime folder", Runtime::Private, RunDir::Missing, Want::Runtime, false},
      {"no runtime folder", Runtime::Unset, RunDir::Missing, Want::ProgramFolder, false},
      {"a relative runtime folder", Runtime::Relative, RunDir::Missing, Want::ProgramFolder, false},
      {"a runtime folder others may enter", Runtime::Open, RunDir::Missing, Want::ProgramFolder,
       false},
      {"another account's runtime folder", Runtime::OthersOwn, RunDir::Missing, Want::ProgramFolder,
       true},
      {"an opened-up folder of ours", Runtime::Unset, RunDir::Open, Want::ProgramFolder, false},
      {"another account's folder", Runtime::Unset, RunDir::OthersOwn, Want::Refused, true},
      {"a link to a folder elsewhere", Runtime::Unset, RunDir::Link, Want::Refused, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && !root) continue;  // only root can give a folder away
    // Declared before the SingleInstance objects, so these folders are removed after them, once
    // lock and socket are no longer in use.
    test::TempDir app, runtime, elsewhere;
    ::setenv("VELMAR_APP_DIR", app.path().c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    if (c.runtime == Runtime::Relative) ::setenv("XDG_RUNTIME_DIR", "run", 1);
    if (c.runtime != Runtime::Unset && c.runtime != Runtime::Relative)
      ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    if (c.runtime == Runtime::Open) ::chmod(runtime.path().c_str(), 0755);
    if (c.runtime == Runtime::OthersOwn) {
      ASSERT_EQ(::chown(runtime.path().c_str(), 65534, 65534), 0);
    }
    const auto runDir = app / runName;
    if (c.runDir == RunDir::Open || c.runDir == RunDir::OthersOwn) {
      // The mode is set in a second step because the umask would cut down the one given at
      // creation. Another account's folder gets 0700, so its owner is the only thing wrong with
      // it.
      std::filesystem::create_directory(runDir);
      ::chmod(runDir.c_str(), c.runDir == RunDir::Open ? 0777 : 0700);
    }
    if (c.runDir == RunDir::OthersOwn) {
      ASSERT_EQ(::chown(runDir.c_str(), 65534, 65534), 0);
    }
    if (c.runDir == RunDir::Link)
      std::filesystem::create_directory_symlink(elsewhere.path(), runDir);

    const QString name = UniqueName();
    auto first = std::make_unique<SingleInstance>(name);
    // No usable folder gives an error text, whereas a refusal because a first copy runs leaves
    // Error empty. The link's target must stay empty, which shows that nothing was created through
    // it.
    if (c.want == Want::Refused) {
      EXPECT_FALSE(first->Acquire());
      EXPECT_FALSE(first->Error().isEmpty());
      EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
      continue;
    }
    ASSERT_TRUE(first->Acquire()) << first->Error().toStdString();
    EXPECT_TRUE(first->Error().isEmpty());
    const std::filesystem::path dir = c.want == Want::Runtime ? runtime.path() : runDir;
    const std::filesystem::path lock = first->LockFilePath().toStdString();
    const std::filesystem::path socket = first->ServerName().toStdString();
    EXPECT_EQ(lock.parent_path(), dir);
    EXPECT_EQ(socket.parent_path(), dir);
    EXPECT_TRUE(std::filesystem::exists(lock));
    EXPECT_TRUE(std::filesystem::is_socket(socket));
    const FolderState st = StateOf(dir);
    EXPECT_TRUE(st.exists);
    EXPECT_EQ(st.owner, ::geteuid());
    // In the opened-up case the folder started at 0777, so Acquire has to narrow it to 0700 before
    // use.
    EXPECT_EQ(st.mode, 0700u);

    // The same account's second copy finds it there and is refused.
    QSignalSpy shown(first.get(), &SingleInstance::showRequested);
    SingleInstance second(name);
    EXPECT_FALSE(second.Acquire());
    EXPECT_TRUE(second.Error().isEmpty());
    EXPECT_TRUE(shown.count() == 1 || shown.wait(5000));
  }
}

}  // namespace
}  // namespace velmar
