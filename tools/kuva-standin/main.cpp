#include "kuvastandin.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tovi-kuva-standin"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Stand-in for the platform service com.tovi.KUVA on the system bus. "
        "Commands on stdin, one per line; calls and answers on stdout."));
    parser.addHelpOption();
    const QCommandLineOption seedOption(QStringLiteral("seed"),
        QStringLiteral("JSON file: {\"parameters\": {KEY: VALUE, ...}, \"systemInfo\": TEXT or object}."),
        QStringLiteral("file"));
    const QCommandLineOption setOption(QStringLiteral("set"),
        QStringLiteral("System parameter KEY=VALUE (repeatable; applied after --seed)."),
        QStringLiteral("key=value"));
    const QCommandLineOption infoOption(QStringLiteral("info"),
        QStringLiteral("System information JSON text (applied after --seed)."), QStringLiteral("json"));
    parser.addOptions({seedOption, setOption, infoOption});
    parser.process(app);

    // The order below makes --set and --info override what --seed loaded.
    KuvaStandIn standIn;
    if (parser.isSet(seedOption)) {
        QString problem;
        if (!standIn.seedFromFile(parser.value(seedOption), &problem)) {
            std::fprintf(stderr, "tovi-kuva-standin: %s: %s\n", qPrintable(parser.value(seedOption)),
                         qPrintable(problem));
            return 2;
        }
    }
    const QStringList assignments = parser.values(setOption);
    for (const QString &assignment : assignments) {
        const int equals = assignment.indexOf(QLatin1Char('='));
        // A missing '=' or an empty key is refused; "a=b=c" sets key "a" to "b=c".
        if (equals <= 0) {
            std::fprintf(stderr, "tovi-kuva-standin: --set needs KEY=VALUE, got %s\n", qPrintable(assignment));
            return 2;
        }
        standIn.setParameter(assignment.left(equals), assignment.mid(equals + 1));
    }
    if (parser.isSet(infoOption))
        standIn.setSystemInfo(parser.value(infoOption));

    if (!standIn.start())
        return 1;
    // Commands are only read once "ready" has been printed.
    standIn.listenOnStdin();
    return app.exec();
}
