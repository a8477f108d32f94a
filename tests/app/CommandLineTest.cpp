#include "CommandLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
using Mode = CommandLine::Mode;
using Request = CommandLine::Request;

const QStringList english{QStringLiteral("en-US")};

struct Case {
    QStringList arguments; // after the program path
    Mode mode;
    QList<Request> requests;
};

TEST(CommandLine, ReadsEachOptionAsItsMode) {
    const std::vector<Case> cases{
        {{}, Mode::run, {}},
        {{"--help"}, Mode::help, {}},
        {{"-h"}, Mode::help, {}},
        {{"--version"}, Mode::version, {}},
        {{"-v"}, Mode::version, {}},
        {{"--toggle-shelf"}, Mode::request, {Request::toggleShelf}},
        {{"--copy-latest"}, Mode::request, {Request::copyLatest}},
        {{"--settings"}, Mode::request, {Request::settings}},
        {{"--copy-latest", "--toggle-shelf"}, Mode::request, {Request::copyLatest, Request::toggleShelf}},
        {{"--toggle-shelf", "--help"}, Mode::help, {}},
        {{"--smoke-test", "/tmp/f", "--smoke-settings", "--smoke-preview", "--smoke-system-clipboard"},
         Mode::run,
         {}},
        {{"--smoke-shortcuts"}, Mode::run, {}},
        // The folder is whatever follows, even an option; the smoke test as the last argument runs normally.
        {{"--smoke-test", "--smoke-test", "--smoke-test"}, Mode::run, {}},
        {{"--smoke-test", "--bogus"}, Mode::run, {}},
        {{"--smoke-test"}, Mode::run, {}},
        // Qt's own options are Qt's.
        {{"-platform", "offscreen", "--style=Fusion", "-reverse"}, Mode::run, {}},
        {{"--bogus"}, Mode::error, {}},
        {{"-x"}, Mode::error, {}},
        {{"--help", "--bogus"}, Mode::error, {}},
        {{"--toggle-shelf", "--bogus"}, Mode::error, {}},
        {{"stray"}, Mode::error, {}},
        {{"-platform"}, Mode::error, {}},
        {{"--toggle-shelf", "--smoke-test", "/tmp/f"}, Mode::error, {}},
    };
    for (const Case &c : cases) {
        const CommandLine line = CommandLine::parse(QStringList{"vormelic"} + c.arguments, english);
        const std::string context = c.arguments.join(' ').toStdString();
        EXPECT_EQ(line.mode, c.mode) << context;
        EXPECT_EQ(line.requests, c.requests) << context;
        EXPECT_EQ(line.problem.isEmpty(), c.mode != Mode::error) << context;
    }
}

TEST(CommandLine, AProblemNamesTheArgumentInTheUsersLanguage) {
    EXPECT_EQ(CommandLine::parse({"vormelic", "--bogus"}, english).problem, "unknown option --bogus");
    EXPECT_EQ(CommandLine::parse({"vormelic", "--bogus"}, {"es-ES"}).problem, "opción desconocida --bogus");
    EXPECT_EQ(CommandLine::parse({"vormelic", "--bogus"}, {"zh-CN"}).problem, "未知选项 --bogus");
    EXPECT_EQ(CommandLine::notRunningMessage(english), "Vormelic is not running.");
}

TEST(CommandLine, TheUsageNamesEveryOptionInEveryLanguage) {
    for (const QString language : {"en-US", "es-ES", "zh-CN"}) {
        const QString usage = CommandLine::usage({language});
        for (const char *option :
             {"--toggle-shelf", "--copy-latest", "--settings", "--help", "--version", "--smoke-test",
              "--smoke-settings", "--smoke-shortcuts", "--smoke-preview", "--smoke-system-clipboard"})
            EXPECT_TRUE(usage.contains(QLatin1String(option))) << language.toStdString() << " " << option;
    }
    EXPECT_TRUE(CommandLine::versionLine().startsWith("vormelic "));
}
} // namespace
