#include <fstream>
#include <ostream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/process/user_error.hpp"
#include "host/settings/live_settings.hpp"
#include "host/settings/setting_descriptions.hpp"
#include "host/settings/word_list.hpp"
#include "host/store/dispatch_store.hpp"
#include "tests/support/run_task.hpp"
#include "tests/support/temporary_directory.hpp"

namespace quernlight::host {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

struct Assignment {
    const char* key;
    const char* text;
    const char* stored;  ///< null: refused
};

void PrintTo(const Assignment& row, std::ostream* out) {
    *out << row.key;
}

class AssignmentTest : public testing::TestWithParam<Assignment> {};

TEST_P(AssignmentTest, IsTakenInItsOwnFormOrRefusedAndThenChangesNothing) {
    const auto [key, text, stored] = GetParam();
    Settings settings;
    const SettingDescription& description = settingDescription(key);
    if (stored) {
        assignSetting(settings, description, text);
        EXPECT_EQ(settingText(settings, description), stored);
    } else {
        EXPECT_THROW(assignSetting(settings, description, text), UserError);
        EXPECT_EQ(settings, Settings{});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, AssignmentTest,
    testing::Values(
        Assignment{"sessions.max", "4", "4"}, Assignment{"sessions.max", " 64 ", "64"},
        Assignment{"sessions.max", "0", nullptr}, Assignment{"sessions.max", "65", nullptr},
        Assignment{"sessions.max", "2.5", nullptr}, Assignment{"sessions.max", "", nullptr},
        Assignment{"sessions.max", "four", nullptr},
        Assignment{"sessions.max", "99999999999999999999", nullptr},
        Assignment{"sessions.idle_timeout_seconds", "0.5", nullptr},
        Assignment{"sessions.idle_timeout_seconds", "90.5", "90.5"},
        Assignment{"sessions.idle_timeout_seconds", "nan", nullptr},
        Assignment{"sessions.idle_timeout_seconds", "inf", nullptr},
        Assignment{"intake.enabled", "off", "false"}, Assignment{"intake.enabled", "yes", "true"},
        Assignment{"intake.enabled", "TRUE", "true"}, Assignment{"intake.enabled", "Off", "false"},
        Assignment{"intake.enabled", "1", nullptr},
        Assignment{"backend.url", "https://bugs.example:65535", "https://bugs.example:65535"},
        Assignment{"backend.url", "https://bugs.example:65536", nullptr},
        Assignment{"backend.url", "https://bugs.example:0", nullptr},
        Assignment{"backend.url", "https://bugs.example/?page=1", nullptr},
        Assignment{"backend.token_file", "/etc//token", "/etc/token"},
        Assignment{"backend.token_file", "", ""}, Assignment{"backend.token_file", "token", nullptr},
        Assignment{"backend.url", "https://bugs.example/?", nullptr},
        Assignment{"backend.url", "https://bugs.example/#bugs", nullptr},
        Assignment{"agent.command", "codex \xff", nullptr}, Assignment{"agent.environment", "_A1 b", "_A1 b"},
        Assignment{"agent.environment", "A=B", nullptr}, Assignment{"agent.environment", "FINE 1A", nullptr},
        Assignment{"agent.environment", "\"\"", nullptr},
        Assignment{"backend.url", "https://bugs.example/base", "https://bugs.example/base"},
        Assignment{"backend.url", "ftp://bugs.example", nullptr},
        Assignment{"backend.url", "bugs.example", nullptr},
        Assignment{"notify.webhook", "https://hooks.example:8443/a?b=c", "https://hooks.example:8443/a?b=c"},
        Assignment{"notify.webhook", "", ""}, Assignment{"notify.webhook", "hooks.example", nullptr},
        Assignment{"notify.webhook", "file:///etc/passwd", nullptr},
        Assignment{"notify.webhook", "https://hooks.example:0", nullptr},
        Assignment{"notify.webhook", "https://me:secret@hooks.example", nullptr},
        Assignment{"notify.command", "notify-send \"a bug\"", "notify-send \"a bug\""},
        Assignment{"notify.command", "", ""}, Assignment{"notify.command", "say \"open", nullptr},
        Assignment{"agent.command", "codex --model \"a b\"", "codex --model \"a b\""},
        Assignment{"agent.command", "", nullptr}, Assignment{"agent.command", "codex \"open", nullptr},
        Assignment{"agent.environment", "", ""},
        Assignment{"agent.environment", "OPENAI_API_KEY  HTTPS_PROXY", "OPENAI_API_KEY HTTPS_PROXY"}));

TEST(SettingDescriptionsTest, EveryDefaultIsAllowedAndReadBackAsItself) {
    for (const SettingDescription& description : settingDescriptions()) {
        Settings settings;
        const std::string text = settingText(settings, description);
        if (description.key != "backend.url") {  // none until a person names one
            assignSetting(settings, description, text);
        }
        EXPECT_EQ(settings, Settings{}) << description.key;
    }
}

TEST(SettingDescriptionsTest, OneOfAUnitIsNotSeveral) {
    EXPECT_EQ(shownSetting("1", "bugs"), "1 bug");
    EXPECT_EQ(shownSetting("2", "bugs"), "2 bugs");
    EXPECT_EQ(shownSetting("1", "s"), "1 s");
    EXPECT_EQ(shownSetting("1", "MiB"), "1 MiB");
    EXPECT_EQ(shownSetting("1", ""), "1");
}

TEST(SettingDescriptionsTest, ARefusalSaysWhatIsAllowed) {
    Settings settings;
    try {
        assignSetting(settings, settingDescription("sessions.max"), "lots");
        FAIL();
    } catch (const UserError& error) {
        EXPECT_STREQ(error.what(), "sessions.max must be a whole number from 1 to 64; \"lots\" is not.");
    }
}

TEST(SettingDescriptionsTest, ARefusedAddressOrTextIsToldWhatIsWrongWithIt) {
    const auto refusal = [](const char* key, const char* text) -> std::string {
        try {
            Settings settings;
            assignSetting(settings, settingDescription(key), text);
        } catch (const UserError& error) {
            return error.what();
        }
        return "taken";
    };
    EXPECT_EQ(refusal("backend.url", "http://bugs.example:70000"),
              "The backend \"http://bugs.example:70000\" has a port that does not exist; give one like "
              "https://bugs.example.");
    EXPECT_THAT(refusal("backend.url", "http://bugs.example/?a"), HasSubstr("holds a query or a fragment"));
    EXPECT_THAT(refusal("agent.command", "codex \xff"), HasSubstr("agent.command must be a text in UTF-8"));
}

TEST(SettingDescriptionsTest, AnUnknownKeyIsAnsweredWithThoseOfItsGroup) {
    try {
        settingDescription("intake.daily");
        FAIL();
    } catch (const UserError& error) {
        EXPECT_STREQ(error.what(),
                     "There is no setting \"intake.daily\"; there are: intake.enabled, intake.per_day.");
    }
}

TEST(SettingDescriptionsTest, TheReferenceInTheDocumentsIsMadeOfThem) {
    std::ifstream file(SETTINGS_REFERENCE_PATH);
    std::ostringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), settingsReference());
}

TEST(WordListTest, WordsAreApartByBlanksAndQuotesKeepBlanksTogether) {
    EXPECT_THAT(splitWords("  a  b\tc ").value(), ElementsAre("a", "b", "c"));
    EXPECT_THAT(splitWords(R"(run "two words" "" a"b c"d "q\"\\")").value(),
                ElementsAre("run", "two words", "", "ab cd", "q\"\\"));
    EXPECT_THAT(splitWords("").value(), IsEmpty());
    EXPECT_FALSE(splitWords("a \"b"));
}

TEST(WordListTest, JoinedWordsAreTakenApartAgain) {
    const std::vector<std::string> words{"plain", "two words", "", "q\"", "back\\slash", "tab\there"};
    EXPECT_EQ(splitWords(joinWords(words)), words);
}

Task<std::optional<DispatchStore>> opened(std::filesystem::path file) {
    co_return co_await DispatchStore::open(std::move(file));
}

class LiveSettingsTest : public testing::Test {
  protected:
    template <class Result>
    Result run(Task<Result> task) {
        return test::runTask(io, std::move(task));
    }

    test::TemporaryDirectory directory;
    boost::asio::io_context io;
    DispatchStore dispatch = run(opened(directory / "queue.sqlite")).value();
    SettingsStore store{dispatch.database};
};

TEST_F(LiveSettingsTest, WhatIsSetIsStoredAndUnsetIsTheDefaultAgain) {
    run(store.set("sessions.max", " 7 "));
    EXPECT_EQ(run(store.read()).settings.maxSessions, 7);
    EXPECT_EQ(run(store.read()).set.at("sessions.max"), "7");
    run(store.set("sessions.max", "8"));
    EXPECT_EQ(run(store.read()).settings.maxSessions, 8);
    run(store.unset("sessions.max"));
    EXPECT_EQ(run(store.read()).settings, Settings{});
}

TEST_F(LiveSettingsTest, WhatIsNotAllowedIsNotStored) {
    run(store.set("sessions.max", "7"));
    EXPECT_THROW(run(store.set("sessions.max", "none")), UserError);
    EXPECT_THROW(run(store.set("sessions.maximum", "3")), UserError);
    EXPECT_EQ(run(store.read()).settings.maxSessions, 7);
}

TEST_F(LiveSettingsTest, AStoredTextThatIsNotAllowedIsToldAndTheDefaultHolds) {
    run(
        dispatch.database->execute("INSERT INTO settings VALUES ('sessions.max', 'many', ''), "
                                   "('of.another.program', 'x', '')"));
    const StoredSettings stored = run(store.read());
    EXPECT_EQ(stored.settings, Settings{});
    EXPECT_THAT(stored.troubles, ElementsAre(HasSubstr("sessions.max must be")));
}

TEST_F(LiveSettingsTest, AChangeIsNoticedAtTheNextRefreshAndToldWithWhenItCounts) {
    LiveSettings live(store, {});
    EXPECT_THAT(run(live.refresh()).changes, IsEmpty());
    run(store.set("sessions.max", "5"));
    EXPECT_THAT(run(live.refresh()).changes,
                ElementsAre("Setting sessions.max is now 5; that takes effect at once."));
    EXPECT_EQ(live.now().maxSessions, 5);
    EXPECT_THAT(run(live.refresh()).changes, IsEmpty());
}

TEST_F(LiveSettingsTest, TheCommandLineStandsAboveWhatIsStored) {
    run(store.set("sessions.max", "5"));
    LiveSettings live(store, {{"sessions.max", "3"}});
    run(live.refresh());
    EXPECT_EQ(live.now().maxSessions, 3);
}

}  // namespace
}  // namespace quernlight::host
