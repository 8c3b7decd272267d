#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quernlight/storage/connection.hpp"
#include "tests/host/dispatch_fixture.hpp"

namespace quernlight {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

/// What a run leaves in the home and who may read it. The programs inherit a mask that hides nothing.
class PrivateHomeTest : public test::DispatchFixture {
  protected:
    PrivateHomeTest() : mask_(umask(0)) {}
    ~PrivateHomeTest() override { umask(mask_); }

    static bool othersMayUse(const fs::path& path) {
        return (fs::status(path).permissions() & (fs::perms::group_all | fs::perms::others_all)) !=
               fs::perms::none;
    }
    /// Of the home, its database, lock, transcripts and instructions, and of the log, what others may use.
    std::vector<fs::path> exposed() const {
        std::vector<fs::path> found;
        for (const fs::path& path : {home(), fs::path(queueFile()), home() / "owner.lock", log()}) {
            if (othersMayUse(path)) {
                found.push_back(path);
            }
        }
        for (const char* directory : {"sessions", "instructions"}) {
            for (const auto& entry : fs::recursive_directory_iterator(home() / directory)) {
                if (othersMayUse(entry.path())) {
                    found.push_back(entry.path());
                }
            }
        }
        return found;
    }
    fs::path log() const { return repository.scratch("log"); }
    void exposeAll() const {
        for (const auto& entry : fs::recursive_directory_iterator(home())) {
            fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all : fs::perms(0666));
        }
        fs::permissions(home(), fs::perms::all);
        fs::permissions(log(), fs::perms(0666));
    }
    void workOnOneBug() {
        reportClearBug("3f2a9c1d");
        const auto outcome = workAll({"--log-file", log()});
        EXPECT_EQ(outcome.exitCode, 0) << outcome.error;
    }

  private:
    const mode_t mask_;
};

TEST_F(PrivateHomeTest, WhatARunWritesIsForItsUserOnly) {
    workOnOneBug();
    EXPECT_THAT(exposed(), IsEmpty());
}

TEST_F(PrivateHomeTest, WhatWasWiderBeforeIsForItsUserOnlyAfterTheNextStart) {
    workOnOneBug();
    exposeAll();
    runOnce({"--log-file", log()});
    EXPECT_THAT(exposed(), IsEmpty());
}

TEST_F(PrivateHomeTest, TheWriteAheadLogOfAQueueThatIsOpenIsForItsUserOnlyToo) {
    startBackend();
    const auto program = start(runWith());
    EXPECT_TRUE(test::eventually([&] { return fs::exists(queueFile() + "-shm"); }));
    EXPECT_FALSE(othersMayUse(queueFile() + "-wal"));
    EXPECT_FALSE(othersMayUse(queueFile() + "-shm"));
    program->signal(SIGTERM);
    program->exitCode();
}

TEST_F(PrivateHomeTest, AHomeThatIsMeantToBeSharedStaysShared) {
    fs::create_directories(home());
    fs::permissions(home(), fs::perms::all | fs::perms::sticky_bit);
    mapApp();
    EXPECT_TRUE(othersMayUse(home()));
    EXPECT_FALSE(othersMayUse(queueFile()));
}

TEST_F(PrivateHomeTest, TheOwnerLeavesNoCoreDump) {
    struct rlimit before {};
    getrlimit(RLIMIT_CORE, &before);
    const struct rlimit wide { before.rlim_max, before.rlim_max };
    if (wide.rlim_max == 0) {
        GTEST_SKIP() << "no process may leave a core dump here";
    }
    setrlimit(RLIMIT_CORE, &wide);
    environment["ASAN_OPTIONS"] = "disable_coredump=0";  // which it would switch off, too
    startBackend();
    const auto program = start(runWith());
    EXPECT_TRUE(test::eventually([&] { return fs::exists(queueFile()); }));
    EXPECT_THAT(test::readFile("/proc/" + std::to_string(program->pid()) + "/limits"),
                testing::ContainsRegex("Max core file size +0 "));
    setrlimit(RLIMIT_CORE, &before);
    program->signal(SIGTERM);
    program->exitCode();
}

TEST_F(PrivateHomeTest, ABackendsAddressWithAPasswordIsRefusedWhereverItComesFrom) {
    const std::string address = "https://admin:hunter2@bugs.example";
    mapApp();
    std::vector<std::string> given = runWith({"--once"});
    given[2] = address;
    for (const auto& words :
         {given,
          {"config", "set", "backend.url", address, "--home", home()},
          {"config", "set", "backend.url", "https://admin@bugs.example", "--home", home()}}) {
        const auto outcome = dispatch(words);
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_THAT(outcome.error, HasSubstr("(setting backend.url, option --backend) must not hold a user "
                                             "name or password"));
        EXPECT_THAT(outcome.error, Not(HasSubstr("hunter2")));
    }
    EXPECT_THAT(filesHolding("hunter2", home()), IsEmpty());
}

TEST_F(PrivateHomeTest, AStoredAddressWithAPasswordIsNotHeededAndNotShown) {
    mapApp();
    Connection(queueFile())
        .execute("INSERT INTO settings VALUES ('backend.url', 'https://admin:hunter2@bugs.example', '')");
    const auto listed = dispatch({"config", "list", "--home", home()});
    EXPECT_THAT(listed.output, HasSubstr("must not hold a user name or password"));
    EXPECT_THAT(listed.output, Not(HasSubstr("hunter2")));
    const auto run = dispatch({"run", "--once", "--token-file", tokenFile(), "--home", home()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.output + run.error, Not(HasSubstr("hunter2")));
}

}  // namespace
}  // namespace quernlight
