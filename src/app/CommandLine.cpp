/*
 * Turns the program's argument list into one CommandLine value and supplies the texts that go with
 * it in English, Spanish and Chinese. A single pass over the arguments collects flags and requests
 * and stops at the first argument it can't accept; only after the pass is a mode chosen, so help
 * and version win wherever they stand. Qt's own options are recognised just far enough to step
 * over them and their values. The message helpers pick a language through localized() and then
 * fill in the option names.
 */
#include "CommandLine.h"

#include "Languages.h"

#include <QSet>

namespace {
// Shared by the parser and by the smoke test's conflict message. The usage text spells the options
// out again in each language, so a renamed option has to be changed there too.
const QString toggleShelfOption = QStringLiteral("--toggle-shelf");
const QString copyLatestOption = QStringLiteral("--copy-latest");
const QString settingsOption = QStringLiteral("--settings");
const QString smokeTestOption = QStringLiteral("--smoke-test");

// The smoke test's switches besides "--smoke-test FOLDER".
const QSet<QString> smokeSwitches{QStringLiteral("--smoke-settings"), QStringLiteral("--smoke-shortcuts"),
                                  QStringLiteral("--smoke-preview"),
                                  QStringLiteral("--smoke-system-clipboard")};

// Qt's own options, which QGuiApplication and QApplication take out of the command line themselves. Qt
// accepts them with one dash or two.
const QSet<QString> qtOptionsWithValue{
    QStringLiteral("platform"),      QStringLiteral("platformpluginpath"),
    QStringLiteral("platformtheme"), QStringLiteral("plugin"),
    QStringLiteral("qmljsdebugger"), QStringLiteral("qwindowgeometry"),
    QStringLiteral("qwindowicon"),   QStringLiteral("qwindowtitle"),
    QStringLiteral("session"),       QStringLiteral("display"),
    QStringLiteral("name"),          QStringLiteral("title"),
    QStringLiteral("visual"),        QStringLiteral("style"),
    QStringLiteral("stylesheet"),    QStringLiteral("geometry"),
};
// These take no value, so the argument after one of them is parsed in its own right.
const QSet<QString> qtSwitches{QStringLiteral("reverse"), QStringLiteral("nograb"), QStringLiteral("dograb"),
                               QStringLiteral("sync"), QStringLiteral("widgetcount")};

// "platform" for "-platform", "--platform" and "-platform=xcb"; empty for anything else.
QString qtOptionName(const QString &argument) {
    // A lone "-" is too short to name an option and gives an empty name; parse() then reports it
    // as unknown because it still starts with a dash.
    if (!argument.startsWith(QLatin1Char('-')) || argument.size() < 2)
        return {};
    // At most two dashes are removed: "---style" becomes "-style", which matches no Qt option.
    QString name = argument.mid(argument.startsWith(QStringLiteral("--")) ? 2 : 1);
    // Without a "=" the whole text is the name. Names unknown to Qt come back as well, so it is
    // the caller's lookup in the two sets that decides.
    return name.section(QLatin1Char('='), 0, 0);
}

QString unknownOption(const QString &argument, const QStringList &languages) {
    return localized(QStringLiteral("unknown option %1"), QStringLiteral("opción desconocida %1"),
                     QStringLiteral("未知选项 %1"), languages)
        .arg(argument);
}

// For a Qt option that ends the command line without its value; %1 is the option as the user typed
// it, dashes included.
QString missingValue(const QString &argument, const QStringList &languages) {
    return localized(QStringLiteral("option %1 needs a value"),
                     QStringLiteral("la opción %1 necesita un valor"), QStringLiteral("选项 %1 需要一个值"),
                     languages)
        .arg(argument);
}

QString unexpectedArgument(const QString &argument, const QStringList &languages) {
    return localized(QStringLiteral("unexpected argument %1"), QStringLiteral("argumento inesperado %1"),
                     QStringLiteral("多余的参数 %1"), languages)
        .arg(argument);
}

// Filling all three places in one arg() call keeps the order of the names the same in each
// language.
QString requestInSmokeTest(const QStringList &languages) {
    return localized(QStringLiteral("the smoke test cannot be combined with %1, %2 or %3"),
                     QStringLiteral("la prueba de humo no se puede combinar con %1, %2 ni %3"),
                     QStringLiteral("冒烟测试不能与 %1、%2 或 %3 同时使用"), languages)
        .arg(toggleShelfOption, copyLatestOption, settingsOption);
}

// Starts from a fresh CommandLine, so requests read before the problem are not passed on.
CommandLine usageError(const QString &problem) {
    CommandLine line;
    line.mode = CommandLine::Mode::error;
    line.problem = problem;
    return line;
}
} // namespace

// The first problem in command-line order ends the parse, even after a help option: "--help
// --bogus" gives Mode::error, not Mode::help.
CommandLine CommandLine::parse(const QStringList &arguments, const QStringList &languages) {
    bool help = false;
    bool version = false;
    bool smoke = false;
    // Repeated options are kept, so "--toggle-shelf --toggle-shelf" yields two requests.
    QList<Request> requests;
    // Element 0 is the program path. A list with nothing after it, or an empty one, skips the loop
    // and yields Mode::run.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QStringLiteral("--help") || argument == QStringLiteral("-h")) {
            help = true;
        } else if (argument == QStringLiteral("--version") || argument == QStringLiteral("-v")) {
            version = true;
        } else if (argument == toggleShelfOption) {
            requests << Request::toggleShelf;
        } else if (argument == copyLatestOption) {
            requests << Request::copyLatest;
        } else if (argument == settingsOption) {
            requests << Request::settings;
        } else if (argument == smokeTestOption) {
            // The folder is whatever follows, even another option; without one the program runs normally.
            smoke = true;
            // If the option comes last, this moves i past the end, which is harmless: nothing is
            // read at i before the loop condition is tested again.
            ++i;
        } else if (smokeSwitches.contains(argument)) {
            smoke = true;
        } else if (const QString name = qtOptionName(argument); qtSwitches.contains(name)) {
            // The name declared in this branch's condition stays in scope for the branches after
            // it, which is how the next one can test it against the options with a value.
            continue;
        } else if (qtOptionsWithValue.contains(name)) {
            // With "-platform=xcb" the value is part of the same argument. With "-platform xcb
            // --settings" the value is the next one: i moves from 1 to 2 here, the loop goes on at
            // 3, and "--settings" is read as a request.
            if (!argument.contains(QLatin1Char('='))) {
                if (i + 1 >= arguments.size())
                    return usageError(missingValue(argument, languages));
                // The value is skipped unread, so it may start with a dash or look like one of the
                // program's own options.
                ++i;
            }
        } else if (argument.startsWith(QLatin1Char('-'))) {
            // Has to come after the Qt lookups, since it takes whatever still starts with a dash.
            return usageError(unknownOption(argument, languages));
        } else {
            return usageError(unexpectedArgument(argument, languages));
        }
    }
    // Precedence is help, version, requests, then a normal run. "--settings --help" therefore
    // gives Mode::help with an empty request list, and help together with a smoke test and a
    // request is no error.
    CommandLine line;
    if (help) {
        line.mode = Mode::help;
    } else if (version) {
        line.mode = Mode::version;
    } else if (!requests.isEmpty()) {
        // A request goes to the running copy; the smoke test is a start of its own.
        if (smoke)
            return usageError(requestInSmokeTest(languages));
        line.mode = Mode::request;
        line.requests = requests;
    }
    // Mode is still run here, for a plain start and for a smoke test alike. The result carries
    // neither the smoke flag nor the folder.
    return line;
}

// The three texts are separate literals that must be kept in step: an option added to one belongs
// in the other two. Each ends with a line break, unlike the one-line messages below.
QString CommandLine::usage(const QStringList &languages) {
    return localized(
        QStringLiteral("Usage: vormelic [OPTION]\n"
                       "Keeps the newest screenshots on a shelf at the top of the screen.\n"
                       "Without options it starts, or shows the settings of the copy that already runs.\n"
                       "\n"
                       "Options for the running copy (each ends with status 1 when none runs):\n"
                       "  --toggle-shelf     show or hide the shelf, like its shortcut\n"
                       "  --copy-latest      copy the newest screenshot, like its shortcut\n"
                       "  --settings         open the settings window\n"
                       "\n"
                       "Other options:\n"
                       "  -h, --help         print this help and end\n"
                       "  -v, --version      print the version and end\n"
                       "  --smoke-test FOLDER        run against FOLDER with a separate settings store and\n"
                       "                             print one line per reveal or hide of the shelf\n"
                       "  --smoke-settings, --smoke-shortcuts, --smoke-preview\n"
                       "                             in the smoke test, open that window 0.2 s after start\n"
                       "  --smoke-system-clipboard   in the smoke test, use the real clipboard\n"),
        QStringLiteral(
            "Uso: vormelic [OPCIÓN]\n"
            "Mantiene las capturas más recientes en un quorvanel en la parte superior de la pantalla.\n"
            "Sin opciones se inicia, o muestra los ajustes de la copia que ya está en ejecución.\n"
            "\n"
            "Opciones para la copia en ejecución (terminan con estado 1 si no hay ninguna):\n"
            "  --toggle-shelf     muestra u oculta el quorvanel, como su atajo\n"
            "  --copy-latest      copia la captura más reciente, como su atajo\n"
            "  --settings         abre la ventana de ajustes\n"
            "\n"
            "Otras opciones:\n"
            "  -h, --help         muestra esta ayuda y termina\n"
            "  -v, --version      muestra la versión y termina\n"
            "  --smoke-test CARPETA       se ejecuta sobre CARPETA con ajustes aparte y muestra\n"
            "                             una línea cada vez que el quorvanel se muestra u oculta\n"
            "  --smoke-settings, --smoke-shortcuts, --smoke-preview\n"
            "                             en la prueba de humo, abre esa ventana 0,2 s tras el inicio\n"
            "  --smoke-system-clipboard   en la prueba de humo, usa el portapapeles real\n"),
        QStringLiteral("用法：vormelic [选项]\n"
                       "在屏幕顶部的截图架上保留最新的截图。\n"
                       "不带选项时启动程序；若已有副本在运行，则打开它的设置。\n"
                       "\n"
                       "发给正在运行的副本的选项（没有副本运行时以状态 1 结束）：\n"
                       "  --toggle-shelf     展开或收起截图架，与其快捷键相同\n"
                       "  --copy-latest      复制最新截图，与其快捷键相同\n"
                       "  --settings         打开设置窗口\n"
                       "\n"
                       "其他选项：\n"
                       "  -h, --help         显示此帮助并结束\n"
                       "  -v, --version      显示版本并结束\n"
                       "  --smoke-test 文件夹        以该文件夹和单独的设置运行，\n"
                       "                             截图架每次展开或收起时输出一行\n"
                       "  --smoke-settings, --smoke-shortcuts, --smoke-preview\n"
                       "                             冒烟测试中，启动 0.2 秒后打开相应窗口\n"
                       "  --smoke-system-clipboard   冒烟测试中使用真实的剪贴板\n"),
        languages);
}

// The literals are joined at compile time, so the version macro must expand to a quoted string.
QString CommandLine::versionLine() {
    return QStringLiteral("vormelic " VORMELIC_VERSION);
}

QString CommandLine::notRunningMessage(const QStringList &languages) {
    return localized(QStringLiteral("Vormelic is not running."),
                     QStringLiteral("Vormelic no está en ejecución."),
                     QStringLiteral("Vormelic 没有在运行。"), languages);
}
