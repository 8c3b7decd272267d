#include "host/autostart/user_service.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/process/user_error.hpp"
#include "quernlight/platform/child_process.hpp"
#include "tests/support/run_task.hpp"
#include "tests/support/temporary_directory.hpp"

namespace quernlight::host {
namespace {

using testing::HasSubstr;
using testing::Not;

UserService plain() {
    return {.program = "/usr/bin/quernlight-dispatch",
            .home = "/home/eve/bugs",
            .tokenFile = "/home/eve/.token",
            .environment = {{"PATH", "/usr/bin:/bin"}},
            .logFile = "/home/eve/bugs/service.log"};
}

/// With all that a path may hold and that one of the formats gives a meaning.
UserService hostile() {
    const std::string name = "/tmp/a b%h$HOME\"q\"\\n'<&amp;>;#";
    return {.program = "/bin/true",
            .home = name,
            .tokenFile = name + "/token",
            .environment = {{"PATH", name + ":/bin"}, {"CODEX_HOME", name}},
            .logFile = name + "/service.log"};
}

std::string unit(const UserService& service) {
    return serviceFileText(ServiceSystem::systemd, service);
}

std::string agent(const UserService& service) {
    return serviceFileText(ServiceSystem::launchd, service);
}

/// What the program says of a file with this text, and its status where that is not 0.
std::string judged(const std::string& command, const std::string& name, const std::string& text) {
    const test::TemporaryDirectory directory;
    test::writeFile(directory / name, text);
    ChildProcessRequest request{.executable = "/bin/sh",
                                .arguments = {"-c", command},
                                .environment = {"PATH=/usr/bin:/bin", "FILE=" + (directory / name).string(),
                                                "XDG_RUNTIME_DIR=" + directory.path().string()},
                                .workingDirectory = {}};
    const auto result = test::runTask(runChildProcess(std::move(request)));
    return result.output + (result.exitCode == 0 ? "" : "status " + std::to_string(result.exitCode));
}

TEST(UserServiceTest, RunsTheOwnerOfTheHome) {
    EXPECT_THAT(
        unit(plain()),
        HasSubstr("\nExecStart=\"/usr/bin/quernlight-dispatch\" \"run\" \"--home\" \"/home/eve/bugs\" "
                  "\"--token-file\" \"/home/eve/.token\"\nEnvironment=\"PATH=/usr/bin:/bin\"\n"));
    UserService withoutFile = plain();
    withoutFile.tokenFile.reset();
    EXPECT_THAT(agent(withoutFile), Not(HasSubstr("token-file")));
}

TEST(UserServiceTest, EscapesForSystemdWhatItGivesAMeaning) {
    const std::string text = unit(hostile());
    EXPECT_THAT(text, HasSubstr(R"("--home" "/tmp/a b%%h$$HOME\"q\"\\n'<&amp;>;#" )"));
    EXPECT_THAT(text, HasSubstr(R"(Environment="CODEX_HOME=/tmp/a b%%h$HOME\"q\"\\n'<&amp;>;#")"));
    EXPECT_THAT(text, HasSubstr("StandardOutput=append:/tmp/a b%%h$HOME\"q\"\\n'<&amp;>;#/service.log\n"));
}

TEST(UserServiceTest, SystemdFindsNothingWrong) {
    if (!std::filesystem::exists("/usr/bin/systemd-analyze")) {
        GTEST_SKIP() << "systemd is not installed";
    }
    EXPECT_EQ(judged("systemd-analyze verify --user --man=no \"$FILE\" 2>&1", "quernlight-dispatch.service",
                     unit(hostile())),
              "");
}

TEST(UserServiceTest, APropertyListReaderFindsTheValuesAsTheyAre) {
    const UserService service = hostile();
    const std::string home = service.home.string();
    const std::string read = judged(
        "python3 -c 'import os, plistlib\n"
        "read = plistlib.load(open(os.environ[\"FILE\"], \"rb\"))\n"
        "print(\"\\n\".join(read[\"ProgramArguments\"]), read[\"EnvironmentVariables\"][\"PATH\"], "
        "read[\"StandardErrorPath\"], read[\"KeepAlive\"], read[\"ExitTimeOut\"], sep=\"\\n\")' 2>&1",
        "quernlight-dispatch.plist", agent(service));
    EXPECT_EQ(read, "/bin/true\nrun\n--home\n" + home + "\n--token-file\n" + home + "/token\n" + home +
                        ":/bin\n" + home + "/service.log\n{'Crashed': True}\n60\n");
}

TEST(UserServiceTest, TheLogIsFoundAgainInEitherText) {
    for (const auto system : {ServiceSystem::systemd, ServiceSystem::launchd}) {
        const std::string text = serviceFileText(system, hostile());
        EXPECT_EQ(logFileIn(system, text), hostile().logFile);
        EXPECT_TRUE(isOurs(text));
        EXPECT_EQ(logFileIn(system, "somebody else's"), std::nullopt);
    }
    EXPECT_FALSE(isOurs("[Service]\nExecStart=quernlight-dispatch run\n"));
}

struct RefusalRow {
    const char* name;
    UserService service;
};

class RefusedServiceTest : public testing::TestWithParam<RefusalRow> {};

TEST_P(RefusedServiceTest, IsNotWrittenForSystemd) {
    EXPECT_THROW(unit(GetParam().service), UserError);
}

UserService changed(std::filesystem::path UserService::*member, const char* value) {
    UserService service = plain();
    service.*member = value;
    return service;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedServiceTest,
    testing::Values(RefusalRow{"LineEnd", changed(&UserService::home, "/home/eve\nExecStartPre=/bin/rm")},
                    RefusalRow{"CarriageReturn", changed(&UserService::logFile, "/a\rb")},
                    RefusalRow{"OtherBytes", changed(&UserService::home, "/home/\xff")},
                    RefusalRow{"QuotedProgram", changed(&UserService::program, "/opt/\"x\"/program")},
                    RefusalRow{"BackslashProgram", changed(&UserService::program, "/opt/x\\y")}),
    [](const auto& row) { return row.param.name; });

TEST(ServiceEnvironmentTest, HoldsWhatAgentsNeedAndNoSecret) {
    const EnvironmentMap given{{"PATH", "/bin"},
                               {"CODEX_HOME", "/c"},
                               {"HTTPS_PROXY", "http://eve:secret@proxy"},
                               {"QUERNLIGHT_TOKEN", "secret"}};
    EXPECT_EQ(serviceEnvironment(given), (EnvironmentMap{{"PATH", "/bin"}, {"CODEX_HOME", "/c"}}));
}

TEST(ServiceFilePlaceTest, IsWhereTheSystemLooks) {
    using enum ServiceSystem;
    const EnvironmentMap home{{"HOME", "/home/eve"}};
    const std::string unit = "systemd/user/quernlight-dispatch.service";
    EXPECT_EQ(serviceFilePlace(systemd, home), "/home/eve/.config/" + unit);
    EXPECT_EQ(serviceFilePlace(systemd, {{"HOME", "/home/eve"}, {"XDG_CONFIG_HOME", "/conf"}}),
              "/conf/" + unit);
    EXPECT_EQ(serviceFilePlace(systemd, {{"HOME", "/home/eve"}, {"XDG_CONFIG_HOME", "conf"}}),
              "/home/eve/.config/" + unit);
    EXPECT_EQ(serviceFilePlace(launchd, home), "/home/eve/Library/LaunchAgents/quernlight-dispatch.plist");
}

}  // namespace
}  // namespace quernlight::host
