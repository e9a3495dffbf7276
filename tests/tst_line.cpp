#include "line/lineschema.h"
#include "line/linestatus.h"
#include "line/pgconnection.h"
#include "line/recordsender.h"
#include "records/recordlog.h"
#include "pgserver.h"
#include "stationbench.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QSysInfo>
#include <QUuid>
#include <QtTest>

#include <httplib.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
const QString cli = QStringLiteral(MORLANK_CLI);
const QByteArray handshake = "ZEL#\r";
const QString stationPassword = QStringLiteral("Station-pw-7");
const QString valuesConf = QStringLiteral("ZEL#ID={{ID}}\nZEL#SN={{SN}}\nZEL#A=1\n");

// A morlank-cli in a process of its own, as a station of the line logs in:
// its password from PGPASSWORD, its spool in `stateHome`.
class Cli
{
public:
    Cli(const QStringList &arguments, const QString &stateHome, const QString &password = stationPassword)
    {
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        variables.insert("XDG_STATE_HOME", stateHome);
        variables.insert("PGPASSWORD", password);
        // A bound on a connection that hangs, generous enough for a server
        // starved of the CPU by a sanitized run's many stations.
        variables.insert("PGCONNECT_TIMEOUT", "30");
        process.setProcessEnvironment(variables);
        process.start(cli, arguments);
    }
    ~Cli()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    QVector<QJsonObject> records(int count, int ms = 60000)
    {
        [[maybe_unused]] const bool all = QTest::qWaitFor([&] { return read() >= count; }, ms);
        return printed;
    }
    bool says(const QByteArray &text, int ms = 20000)
    {
        return QTest::qWaitFor([&] { return (errors += process.readAllStandardError()).contains(text); }, ms);
    }
    int status(int ms = 90000)
    {
        // Already ended while its output was read, it is not waited for.
        const bool ended = process.state() == QProcess::NotRunning || process.waitForFinished(ms);
        read();
        errors += process.readAllStandardError();
        if (!ended || process.exitStatus() != QProcess::NormalExit)
            return -1;
        return process.exitCode();
    }
    QByteArray output() const { return all + errors; }
    QByteArray everything() { return (all += process.readAllStandardOutput()) + errors; }
    void signal(int number) { ::kill(pid_t(process.processId()), number); }

private:
    int read()
    {
        const QByteArray bytes = process.readAllStandardOutput();
        all += bytes;
        buffered += bytes;
        for (int end; (end = buffered.indexOf('\n')) >= 0; buffered.remove(0, end + 1))
            printed << QJsonDocument::fromJson(buffered.left(end)).object();
        return int(printed.size());
    }

    QProcess process;
    QByteArray buffered;
    QByteArray all;
    QByteArray errors;
    QVector<QJsonObject> printed;
};

QByteArray sentTo(SimulatedDevice &device)
{
    return device.received().replace(handshake, QByteArray());
}

bool writeFile(const QString &fileName, const QByteArray &contents)
{
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}
sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A TCP connection to this computer's `port`, that the test drives by hand.
int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(port);
    return ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 ? fd : -1;
}

// A socket on loopback whose connections the kernel completes and no one
// ever reads or answers; the port chosen in `port`.
int listenInTheDark(int &port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), size) != 0 || ::listen(fd, 16) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return -1;
    port = ntohs(address.sin_port);
    return fd;
}

// What the server answers to `request` sent as it is.
QByteArray rawAnswer(int port, const QByteArray &request)
{
    const int fd = connectTo(port);
    QByteArray answer(4096, '\0');
    pollfd readable{fd, POLLIN, 0};
    const bool answered = ::write(fd, request.constData(), size_t(request.size())) == request.size()
                          && ::poll(&readable, 1, 5000) == 1;
    const ssize_t got = answered ? ::read(fd, answer.data(), size_t(answer.size())) : 0;
    ::close(fd);
    return answer.left(int(std::max<ssize_t>(got, 0)));
}
// Headless Chromium driven over its DevTools pipe (its descriptors 3 and 4),
// so that a page whose event stream stays open can be read as it changes.
// What the page's console or script complained of is kept.
class Browser
{
public:
    explicit Browser(const QString &profile)
    {
        int toBrowser[2];
        int fromBrowser[2];
        if (::pipe(toBrowser) != 0 || ::pipe(fromBrowser) != 0)
            return;
        const QByteArray profileOption = "--user-data-dir=" + profile.toUtf8();
        pid = ::fork();
        if (pid == 0) {
            ::dup2(toBrowser[0], 3);
            ::dup2(fromBrowser[1], 4);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, 1);
            ::dup2(quiet, 2);
            ::execlp("chromium", "chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                     "--remote-debugging-pipe", profileOption.constData(), "about:blank", nullptr);
            ::_exit(127);
        }
        ::close(toBrowser[0]);
        ::close(fromBrowser[1]);
        out = toBrowser[1];
        in = fromBrowser[0];
    }
    ~Browser()
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(in);
        ::close(out);
    }
    // The answer to one command, `session` the page's once attached.
    const QJsonObject call(const QString &method, const QJsonObject &parameters = {}, const QString &session = {})
    {
        QJsonObject command{{"id", ++lastId}, {"method", method}, {"params", parameters}};
        if (!session.isEmpty())
            command.insert("sessionId", session);
        const QByteArray bytes = QJsonDocument(command).toJson(QJsonDocument::Compact) + '\0';
        if (::write(out, bytes.constData(), size_t(bytes.size())) != bytes.size())
            return {};
        for (QJsonObject message; !(message = next()).isEmpty();) {
            if (message["id"].toInt() == lastId)
                return message;
            const QString event = message["method"].toString();
            if (event == "Runtime.exceptionThrown" || (event == "Log.entryAdded"
                                                       && message.value("params")["entry"]["level"].toString() == "error"))
                complaints << QJsonDocument(message).toJson(QJsonDocument::Compact);
        }
        return {};
    }
    QStringList complaints;

private:
    QJsonObject next()
    {
        for (int end; (end = buffered.indexOf('\0')) < 0;) {
            pollfd readable{in, POLLIN, 0};
            char chunk[65536];
            const ssize_t got = ::poll(&readable, 1, 30000) == 1 ? ::read(in, chunk, sizeof chunk) : 0;
            if (got <= 0)
                return {};
            buffered.append(chunk, int(got));
        }
        const QJsonObject message = QJsonDocument::fromJson(buffered.left(buffered.indexOf('\0'))).object();
        buffered.remove(0, buffered.indexOf('\0') + 1);
        return message;
    }

    pid_t pid = -1;
    int in = -1;
    int out = -1;
    int lastId = 0;
    QByteArray buffered;
};
} // namespace

class LineTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void schemaIsMadeOnceAndNeverDowngraded();
    void badDatabaseSendsNothing_data();
    void badDatabaseSendsNothing();
    void twoStationsShareOneListAndOneCounter();
    void serverCrashMidShiftLosesNothing();
    void killedStationSpendsItsValueAndSendsItsSpoolLater();
    void sharedSpoolAnswersForOwnRecordsOnly();
    void downloadAndClockSetRecordToTheLine();
    void stationPublishesItsLiveState();
    void serveShowsTheLineLive();
    void reportReadsOnlyItsPeriod();
    void tlsVerifiesTheServer();
    void eachRoleDoesItsWorkAndNoMore();
    void requiredOperatorIsRecorded();
    void orderBadInputSendsNothing_data();
    void orderBadInputSendsNothing();
    void fourStationsRaceForAnOrderOfTen();
    void claimsTakenAtOnceNeverExceedTheOrder();
    void killedStationsClaimIsFreedWhenItStartsAgain();
    void releasesHaveRevisions();
    void revokeMidShiftStopsEveryStation();
    void requireReleaseRunsReleasedFilesOnly();

private:
    // The SQLSTATE `sql` ends with as `login` ("" when it succeeds).
    QString stateOf(const QString &login, const QString &sql) const
    {
        PgConnection db;
        QString error;
        return db.open(server.url("line", login, stationPassword), error) ? db.exec(sql).sqlState : error;
    }
    QStringList watch(const QString &conf, const StationBench &bench, const QStringList &more) const;
    QString station() const { return server.url("line", "station"); }
    int owner(const QStringList &arguments, QByteArray *said = nullptr) const
    {
        Cli run(arguments + QStringList{"--db", server.url("line", "owner")}, dir.path(), PgServer::ownerPassword());
        const int status = run.status();
        if (said)
            *said = run.output();
        return status;
    }
    int count(const QString &sql, const QStringList &parameters = {}) const
    {
        return server.query("line", sql, parameters).toInt();
    }

    PgServer server;
    // Takes connections and never says a word, as a server gone dark does.
    int darkPort = 0;
    QTemporaryDir dir;
    QString plainConf;
    QString conf;
    QString list;
};

void LineTest::initTestCase()
{
    QString error;
    QVERIFY2(server.start(error, PgServer::Tls), qPrintable(error));
    QVERIFY(listenInTheDark(darkPort) >= 0);
    for (const char *database : {"line", "bare", "newer", "fresh", "years"})
        QCOMPARE(server.query("postgres", QStringLiteral("CREATE DATABASE %1").arg(database)), QString());
    Cli init({"db", "init", server.url("line", "owner")}, dir.path(), PgServer::ownerPassword());
    QCOMPARE(init.status(), 0);
    // A station's login holds the line's station role and nothing else.
    for (const char *sql : {"CREATE ROLE station LOGIN PASSWORD 'Station-pw-7'",
                            "CREATE ROLE visitor LOGIN PASSWORD 'Station-pw-7'",
                            "CREATE ROLE reader LOGIN PASSWORD 'Station-pw-7'",
                            "CREATE ROLE releaser LOGIN PASSWORD 'Station-pw-7'"})
        QCOMPARE(server.query("line", sql), QString());
    for (const char *login : {"station", "reader", "releaser"}) {
        Cli grant({"db", "grant", login, QString(login).replace("releaser", "release"), "--db", server.url("line", "owner")}, dir.path(),
                  PgServer::ownerPassword());
        QVERIFY2(grant.status() == 0, grant.output());
    }

    plainConf = dir.filePath("plain.conf");
    conf = dir.filePath("values.conf");
    list = dir.filePath("units.csv");
    QByteArray rows = "ID\n";
    for (int row = 1; row <= 60; ++row)
        rows += "U" + QByteArray::number(row) + '\n';
    QVERIFY(writeFile(plainConf, "ZEL#A=1\nZEL#B=2\nZEL#C=3\n") && writeFile(conf, valuesConf.toUtf8())
            && writeFile(list, rows));
    // A release that was revoked, for the rows that name it; the release and
    // the orders that the order scenarios run.
    QCOMPARE(owner({"release", "add", plainConf, "--name", "old"}), 0);
    QCOMPARE(owner({"release", "revoke", "old@1", "--reason", "wrong firmware"}), 0);
    QCOMPARE(owner({"release", "add", plainConf, "--name", "batch"}), 0);
    for (const char *order : {"W42", "K1", "BAD"}) {
        Cli add({"order", "add", order, "--release", "batch", "--quantity", order[0] == 'W' ? "10" : "2", "--db",
                 server.url("line", "owner")},
                dir.path(), PgServer::ownerPassword());
        QCOMPARE(add.status(), 0);
    }
    QCOMPARE(count("SELECT count(*) FROM morlank.audit WHERE action = 'order add'"), 3);
}

// Run twice, db init makes the schema once; a schema newer than the program
// is refused by db init and by a station, and left as it is.
void LineTest::schemaIsMadeOnceAndNeverDowngraded()
{
    for (const QByteArray &said : {"is now of version " + QByteArray::number(LineSchema::version), QByteArray("nothing changed")}) {
        Cli init({"db", "init", server.url("fresh", "owner", PgServer::ownerPassword())}, dir.path());
        QCOMPARE(init.status(), 0);
        QVERIFY2(init.output().contains(said), init.output());
        QVERIFY(!init.output().contains(PgServer::ownerPassword().toUtf8()));
    }
    QCOMPARE(server.query("fresh", "SELECT count(*) FROM morlank.schema_version"), QString("1"));
    Cli report({"report", "--db", server.url("bare", "owner"), "--json"}, dir.path(), PgServer::ownerPassword());
    QCOMPARE(report.status(), 2);
    QVERIFY2(report.output().contains("db init"), report.output());
    Cli made({"db", "init", server.url("newer", "owner", PgServer::ownerPassword())}, dir.path());
    QCOMPARE(made.status(), 0);
    const QString newer = QString::number(LineSchema::version + 1);
    QCOMPARE(server.query("newer", "UPDATE morlank.schema_version SET version = " + newer), QString());
    Cli refused({"db", "init", server.url("newer", "owner", PgServer::ownerPassword())}, dir.path());
    QCOMPARE(refused.status(), 2);
    QVERIFY2(refused.output().contains("newer than this program"), refused.output());
    QCOMPARE(server.query("newer", "SELECT max(version) FROM morlank.schema_version"), newer);
    QCOMPARE(server.query("newer", "SELECT count(*) FROM morlank.attempts"), QString("0"));

    Cli status({"db", "status", server.url("line", "owner"), "--json"}, dir.path(), PgServer::ownerPassword());
    QCOMPARE(status.status(), 0);
    const QJsonObject shown = QJsonDocument::fromJson(status.output()).object();
    QCOMPARE(shown["schema_version"].toInt(), LineSchema::version);
    QVERIFY(shown["lists"].isArray() && shown["stations"].isArray() && shown["spool"]["waiting"].isDouble());
}

void LineTest::badDatabaseSendsNothing_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("more");
    QTest::addColumn<QByteArray>("said");

    const QString station = server.url("line", "station");
    // where the server is
    QTest::newRow("no server") << QString("postgresql:///line?host=%1/none&user=station").arg(dir.path())
                               << stationPassword << QStringList() << QByteArray("cannot be reached");
    QTest::newRow("server that never answers")
        << QString("postgresql://station@127.0.0.1:%1/line").arg(darkPort) << stationPassword
        << QStringList() << QByteArray("timeout expired");
    QTest::newRow("missing database") << server.url("nodb", "station") << stationPassword << QStringList()
                                      << QByteArray("no such database");
    // who logs in
    QTest::newRow("wrong password in the URL") << server.url("line", "station", "Wrong-secret-9") << QString()
                                               << QStringList() << QByteArray("refused the password");
    QTest::newRow("wrong password in a postgres:// URL")
        << server.url("line", "station", "Wrong-secret-9").replace("postgresql://", "postgres://") << QString()
        << QStringList() << QByteArray("refused the password");
    QTest::newRow("wrong password as a URL parameter") << station + "&password=Wrong-secret-9" << QString()
                                                       << QStringList() << QByteArray("refused the password");
    QTest::newRow("wrong password from PGPASSWORD") << station << QString("Wrong-secret-9") << QStringList()
                                                    << QByteArray("refused the password");
    QTest::newRow("role without privileges") << server.url("line", "visitor") << stationPassword << QStringList()
                                             << QByteArray("needs the role morlank_station (morlank-cli db grant");
    // what the database holds
    QTest::newRow("no schema") << server.url("bare", "owner") << PgServer::ownerPassword() << QStringList()
                               << QByteArray("db init");
    QTest::newRow("newer schema") << server.url("newer", "owner") << PgServer::ownerPassword() << QStringList()
                                  << QByteArray("newer Morlank");
    // the options
    QTest::newRow("--db with --state") << station << stationPassword
                                       << QStringList{"--state", dir.filePath("state.json")}
                                       << QByteArray("exclude each other");
    QTest::newRow("--release with a FILE") << station << stationPassword << QStringList{"--release", "old", conf}
                                           << QByteArray("--release and a FILE exclude each other");
    QTest::newRow("--release without --db") << QString() << stationPassword << QStringList{"--release", "old"}
                                            << QByteArray("give --db URL as well");
    // the release named
    QTest::newRow("unknown release") << station << stationPassword << QStringList{"--release", "nosuch"}
                                     << QByteArray("there is no release nosuch; the releases are batch, old");
    QTest::newRow("unknown revision") << station << stationPassword << QStringList{"--release", "old@7"}
                                      << QByteArray("there is no release old@7; its revisions are old@1 (revoked)");
    QTest::newRow("revoked revision") << station << stationPassword << QStringList{"--release", "old@1"}
                                      << QByteArray("old@1 was revoked by owner at ");
    QTest::newRow("every revision revoked") << station << stationPassword << QStringList{"--release", "old"}
                                            << QByteArray("every revision of the release old is revoked");
    QTest::newRow("control character in a name") << station << stationPassword
                                                 << QStringList{"--release", "ol\x1b[2Jd"} << QByteArray("U+001B");
    QTest::newRow("name too long") << station << stationPassword << QStringList{"--release", QString(65, 'n')}
                                   << QByteArray("1 to 64 characters long, not 65");
}

// Each checked before any port is opened: exit 2, a message that says
// which, nothing sent, and no password anywhere in what is printed.
void LineTest::badDatabaseSendsNothing()
{
    QFETCH(QString, url);
    QFETCH(QString, password);
    QFETCH(QStringList, more);
    QFETCH(QByteArray, said);
    StationBench bench;
    bench.plug(1);
    QTemporaryDir home;
    // A release comes instead of the file.
    const QStringList file = more.contains("--release") ? QStringList() : QStringList{conf};
    Cli station(QStringList{"watch"} + file
                    + QStringList{"--port", bench.pattern(), "--db", url, "--values", list, "--counter", "SN=0001",
                                  "--json"}
                    + more,
                home.path(), password);
    QCOMPARE(station.status(), 2);
    QVERIFY2(station.output().contains(said), station.output());
    // A password written in the URL is warned about, once.
    QCOMPARE(station.output().count("process list"), url.contains("Wrong-secret-9") ? 1 : 0);
    QVERIFY(!station.output().contains("Wrong-secret-9") && !station.output().contains(stationPassword.toUtf8())
            && !station.output().contains(PgServer::ownerPassword().toUtf8()));
    QCOMPARE(bench.device(1).received(), QByteArray());
    QCOMPARE(server.query("line", "SELECT count(*) FROM morlank.reservations"), QString("0"));
}

QStringList LineTest::watch(const QString &configuration, const StationBench &bench, const QStringList &more) const
{
    // No configuration: a release is given in `more`.
    const QStringList file = configuration.isEmpty() ? QStringList() : QStringList{configuration};
    return QStringList{"watch"} + file + QStringList{"--port", bench.pattern(), "--db", station(), "--json"} + more;
}

// Two stations, 20 units each, four slots each, at the same time: 40
// distinct rows and counter values, each unit sent its own, and every record
// in the database once. A row that another reserver holds all along is
// passed over, not waited for.
void LineTest::twoStationsShareOneListAndOneCounter()
{
    const QStringList values{"--values", list, "--counter", "SN=0001", "--units", "20"};
    StationBench benches[2];
    Cli first(watch(conf, benches[0], values), dir.path());
    Cli second(watch(conf, benches[1], values), dir.path());
    QVERIFY(QTest::qWaitFor([&] { return count("SELECT count(*) FROM morlank.list_rows") == 60; }, 20000));
    PgConnection holder;
    QString error;
    QVERIFY2(holder.open(server.url("line", "owner", PgServer::ownerPassword()), error), qPrintable(error));
    QVERIFY(holder.begin());
    QCOMPARE(holder.exec("SELECT row FROM morlank.list_rows WHERE attempt_id IS NULL ORDER BY row LIMIT 1 FOR UPDATE")
                 .value(),
             QString("1"));
    Cli *stations[2] = {&first, &second};
    for (int round = 1; round <= 5; ++round) {
        for (StationBench &bench : benches) {
            for (int slot = 1; slot <= 4; ++slot)
                bench.plug(slot);
        }
        QCOMPARE(first.records(4 * round).size(), 4 * round);
        QCOMPARE(second.records(4 * round).size(), 4 * round);
        for (int station = 0; station < 2; ++station) {
            for (const QJsonObject &record : stations[station]->records(4 * round, 0).mid(4 * (round - 1))) {
                const int slot = record["slot"].toString().right(1).toInt();
                const QJsonObject fields = record["values"]["fields"].toObject();
                QCOMPARE(record["result"].toString(), QString("ok"));
                QCOMPARE(sentTo(benches[station].device(slot)),
                         QString("ZEL#ID=%1\rZEL#SN=%2\rZEL#A=1\r")
                             .arg(fields["ID"].toString(), fields["SN"].toString())
                             .toUtf8());
            }
        }
        for (StationBench &bench : benches) {
            for (int slot = 1; slot <= 4; ++slot)
                bench.pull(slot);
        }
    }
    QVERIFY2(first.status() == 0, first.output().right(400));
    QVERIFY2(second.status() == 0, second.output().right(400));
    holder.rollback();

    QSet<QString> ids;
    QSet<QString> serials;
    QStringList attempts;
    for (Cli *station : stations) {
        for (const QJsonObject &record : station->records(20, 0)) {
            ids << record["values"]["fields"]["ID"].toString();
            serials << record["values"]["fields"]["SN"].toString();
            attempts << record["attempt_id"].toString();
        }
    }
    QCOMPARE(ids.size(), 40);
    QVERIFY(!ids.contains("U1"));
    QCOMPARE(serials.size(), 40);
    QVERIFY(serials.contains("0001") && serials.contains("0040"));
    const QString array = "{" + attempts.join(',') + "}";
    QCOMPARE(count("SELECT count(*) FROM morlank.attempts"), 40);
    QCOMPARE(count("SELECT count(DISTINCT attempt_id) FROM morlank.attempts WHERE attempt_id = ANY($1::uuid[]) "
                   "AND record->>'attempt_id' = attempt_id::text",
                   {array}),
             40);
    QCOMPARE(count("SELECT count(*) FROM morlank.reservations WHERE attempt_id = ANY($1::uuid[]) AND port <> ''",
                   {array}),
             40);
    QCOMPARE(count("SELECT count(*) FROM morlank.list_rows WHERE attempt_id IS NOT NULL"), 40);

    Cli status({"db", "status", server.url("line", "owner"), "--json"}, dir.path(), PgServer::ownerPassword());
    QCOMPARE(status.status(), 0);
    const QJsonObject shown = QJsonDocument::fromJson(status.output()).object();
    QCOMPARE(shown["lists"][0]["handed_out"].toInt(), 40);
    QCOMPARE(shown["lists"][0]["left"].toInt(), 20);
    QCOMPARE(shown["counters"][0]["next"].toString(), QString("41"));
    QCOMPARE(shown["stations"][0]["records_today"].toInt(), 40);
    QCOMPARE(shown["spool"]["waiting"].toInt(), 0);

    // The report reads the same figures from the line's database as from
    // the stations' own records.
    QByteArray lines;
    for (Cli *station : stations) {
        for (const QJsonObject &record : station->records(20, 0))
            lines += QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
    }
    const QString log = dir.filePath("both-stations.jsonl");
    QVERIFY(writeFile(log, lines));
    Cli fromLogs({"report", log, "--json"}, dir.path());
    Cli fromDatabase({"report", "--db", server.url("line", "owner"), "--json"}, dir.path(), PgServer::ownerPassword());
    QCOMPARE(fromLogs.status(), 0);
    QCOMPARE(fromDatabase.status(), 0);
    const QJsonObject figures = QJsonDocument::fromJson(fromLogs.output()).object();
    QCOMPARE(figures["units"].toInt(), 40);
    QCOMPARE(QJsonDocument::fromJson(fromDatabase.output()).object(), figures);
}

// While the server is down, a unit that needs a value waits with nothing
// sent, one that needs none is served; once it is back, both go on and
// every record arrives once. The second station's own log already holds a
// shift that never reached the database, more than one sending's worth: all
// of it arrives too, and the log is left as it was.
void LineTest::serverCrashMidShiftLosesNothing()
{
    server.query("line", "TRUNCATE morlank.attempts");
    StationBench valued;
    StationBench plain;
    QTemporaryDir home;
    const QString log = home.filePath("plain.jsonl");
    QByteArray earlier;
    for (int record = 0; record < 1100; ++record)
        earlier += QJsonDocument(QJsonObject{{"attempt_id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                             {"time", "2026-12-07T08:00:00Z"}, {"station", "night"}, {"result", "ok"}})
                       .toJson(QJsonDocument::Compact)
                   + '\n';
    QVERIFY(writeFile(log, earlier));
    Cli needing(watch(conf, valued, {"--values", list, "--counter", "SN=0001", "--units", "2"}), home.path());
    Cli needingNone(watch(plainConf, plain, {"--units", "2", "--log", log}), home.path());
    valued.plug(1);
    plain.plug(1);
    QCOMPARE(needing.records(1).size(), 1);
    QCOMPARE(needingNone.records(1).size(), 1);

    QVERIFY(server.stop(true));
    valued.plug(2);
    plain.plug(2);
    QCOMPARE(needingNone.records(2).size(), 2);
    QVERIFY2(needingNone.says("records wait for the database since"), needingNone.everything().right(600));
    QVERIFY2(needing.says("waits for the database"), needing.everything());
    QCOMPARE(sentTo(valued.device(2)), QByteArray());
    QCOMPARE(needing.records(2, 0).size(), 1);

    QString error;
    QVERIFY2(server.start(error), qPrintable(error));
    QVERIFY2(needing.status() == 0, needing.output().right(400));
    QVERIFY2(needingNone.status() == 0, needingNone.output().right(400));
    const QVector<QJsonObject> records = needing.records(2, 0) + needingNone.records(2, 0);
    QStringList attempts;
    for (const QJsonObject &record : records) {
        QCOMPARE(record["result"].toString(), QString("ok"));
        attempts << record["attempt_id"].toString();
    }
    const int first = records[0]["values"]["counters"]["SN"].toString().toInt();
    QVERIFY(first >= 1);
    QCOMPARE(records[1]["values"]["counters"]["SN"].toString().toInt(), first + 1);
    QCOMPARE(count("SELECT count(*) FROM morlank.attempts"), 1104);
    QCOMPARE(count("SELECT count(*) FROM morlank.attempts WHERE attempt_id = ANY($1::uuid[])",
                   {"{" + attempts.join(',') + "}"}),
             4);
    QFile kept(log);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    const QByteArray after = kept.readAll();
    QVERIFY(after.startsWith(earlier) && after.count('\n') == 1102);
}

// Killed once its value is reserved: the value stays spent, and the record
// its spool held (the database kept from it by a lock) is sent by the next
// start.
void LineTest::killedStationSpendsItsValueAndSendsItsSpoolLater()
{
    server.query("line", "TRUNCATE morlank.attempts");
    const int first = count("SELECT next FROM morlank.counters WHERE name = 'SN'");
    const int reservations = count("SELECT count(*) FROM morlank.reservations");
    QTemporaryDir home;
    StationBench bench;
    PgConnection lock;
    QString error;
    QVERIFY2(lock.open(server.url("line", "owner", PgServer::ownerPassword()), error), qPrintable(error));
    QVERIFY(lock.begin() && lock.exec("LOCK TABLE morlank.attempts IN EXCLUSIVE MODE").ok);
    {
        Cli station(watch(conf, bench, {"--values", list, "--counter", "SN=0001"}), home.path());
        bench.plug(1);
        QCOMPARE(station.records(1).size(), 1);
        DeviceProtocol::Settings slow;
        slow.replyDelayMs = 500;
        bench.plug(2, slow);
        QVERIFY(QTest::qWaitFor([&] { return count("SELECT count(*) FROM morlank.reservations") == reservations + 2; },
                                20000));
        station.signal(SIGKILL);
        QCOMPARE(station.status(), -1);
        QVERIFY(server.query("line", "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                                     "WHERE usename = 'station'")
                    != "ERROR");
    }
    lock.rollback();
    QCOMPARE(count("SELECT count(*) FROM morlank.attempts"), 0);
    QCOMPARE(server.query("line", "SELECT counters->>'SN' FROM morlank.reservations ORDER BY reserved_at DESC LIMIT 1"),
             QString("00%1").arg(first + 1));

    bench.pull(1);
    bench.pull(2);
    Cli again(watch(conf, bench, {"--values", list, "--counter", "SN=0001", "--units", "1"}), home.path());
    bench.plug(3);
    QVERIFY2(again.status() == 0, again.output().right(400));
    const QJsonObject record = again.records(1, 0).value(0);
    QCOMPARE(record["values"]["counters"]["SN"].toString(), QString("00%1").arg(first + 2));
    QCOMPARE(count("SELECT count(*) FROM morlank.attempts"), 2);
    QCOMPARE(count("SELECT count(*) FROM morlank.attempts WHERE record->'values'->'counters'->>'SN' = $1",
                   {QString("00%1").arg(first)}),
             1);
}

// Programs may share a spool: one that ends answers for the records written
// until then, not for those another program writes after (once they were
// blamed on it, and a station that sent all its own exited 1).
void LineTest::sharedSpoolAnswersForOwnRecordsOnly()
{
    server.query("line", "TRUNCATE morlank.attempts");
    QTemporaryDir home;
    const QString spool = home.filePath("spool.jsonl");
    RecordLog another;
    QString error;
    QVERIFY2(another.open(spool, error), qPrintable(error));
    const auto append = [&] {
        return another.append({{"attempt_id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                               {"time", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
                               {"result", "ok"}},
                              error);
    };
    QVERIFY(append());
    RecordSender sender(server.url("line", "station", stationPassword), spool, true);
    sender.writingDone();
    QVERIFY(append());
    QVERIFY2(sender.leftBehind().startsWith("1 records wait") && !sender.hasSentAll(), qPrintable(sender.leftBehind()));
    sender.start();
    // Emptied once all is in: a record written now is of a later generation.
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo(spool).size() == 0; }, 20000));
    QVERIFY(sender.hasSentAll());
    sender.end();
    QVERIFY(append());
    QCOMPARE(sender.leftBehind(), QString());
    QCOMPARE(count("SELECT count(*) FROM morlank.attempts"), 2);
}

// A download's value comes from the line's counter, its row is the first
// one bound to no adapter, and its record, like a clock set's, reaches the
// database under the attempt_id its reservation names. An edited list is a
// new list, and said to be one.
void LineTest::downloadAndClockSetRecordToTheLine()
{
    server.query("line", "TRUNCATE morlank.attempts");
    const QString next = server.query("line", "SELECT next FROM morlank.counters WHERE name = 'SN'");
    StationBench bench;
    bench.plug(1);
    QTemporaryDir home;
    const QString edited = home.filePath("units.csv");
    QVERIFY(writeFile(edited, "ID,usb_serial\nE0,FT-OTHER\nE1,\nE2,\n"));
    Cli download({"download", conf, "--port", bench.slotPath(1), "--db", station(), "--values", edited, "--counter",
                  "SN=0001", "--json"},
                 home.path());
    QVERIFY2(download.status() == 0, download.output().right(400));
    QVERIFY2(download.output().contains("an edited file is a new list"), download.output().right(400));
    const QByteArray sent = sentTo(bench.device(1));
    QVERIFY2(sent.startsWith("ZEL#ID=E1\rZEL#SN=00" + next.toUtf8() + '\r'), sent);
    Cli clock({"clock", "set", "--from-pc", "--port", bench.slotPath(1), "--db", station()}, home.path());
    QVERIFY2(clock.status() == 0, clock.output().right(400));
    QCOMPARE(count("SELECT count(*) FROM morlank.attempts"), 2);
    QCOMPARE(count("SELECT count(*) FROM morlank.attempts a JOIN morlank.reservations r USING (attempt_id) "
                   "WHERE a.record->'values'->'counters'->>'SN' = r.counters->>'SN' AND r.port = $1",
                   {bench.slotPath(1)}),
             1);
    QCOMPARE(count("SELECT count(*) FROM morlank.lists WHERE name = 'units.csv'"), 2);
    QCOMPARE(server.query("line", "SELECT bool_or(l.imported_at > o.imported_at) FROM morlank.lists l, morlank.lists o "
                                  "WHERE l.row_count = 3 AND o.row_count = 60"),
             QString("t"));
    QCOMPARE(count("SELECT count(*) FROM morlank.attempts WHERE record->'clock' IS NOT NULL "
                   "AND jsonb_typeof(record->'clock') = 'object'"),
             1);

    // The records streamed back as their JSON text, in time order, between
    // two times.
    PgConnection reader;
    QString error;
    QVERIFY2(reader.open(server.url("line", "owner", PgServer::ownerPassword()), error), qPrintable(error));
    const auto stream = [&](const QString &from, const QString &to) {
        QStringList results;
        [[maybe_unused]] const bool read = LineStatus::streamRecords(reader, from, to, [&](const QByteArray &text) {
            results << QJsonDocument::fromJson(text)["result"].toString();
        }, error);
        return results;
    };
    const QString hourAgo = server.query("line", "SELECT now() - interval '1 hour'");
    const QString hourAhead = server.query("line", "SELECT now() + interval '1 hour'");
    QCOMPARE(stream({}, {}), (QStringList{"ok", "ok"}));
    QCOMPARE(stream(hourAgo, hourAhead).size(), 2);
    QCOMPARE(stream(hourAhead, {}).size(), 0);
    QCOMPARE(stream({}, hourAgo).size(), 0);

    // The spool is emptied once the database has confirmed every record in
    // it; a log sent with --log is never changed.
    QCOMPARE(QFileInfo(home.filePath("morlank/spool.jsonl")).size(), 0);
    const QString log = home.filePath("kept.jsonl");
    Cli logged({"clock", "set", "--from-pc", "--port", bench.slotPath(1), "--db", station(), "--log", log},
               home.path());
    QVERIFY2(logged.status() == 0, logged.output().right(400));
    QCOMPARE(count("SELECT count(*) FROM morlank.attempts"), 3);
    QFile kept(log);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll().count('\n'), 1);
}


// A station's slots reach morlank.live_slots as they change, each change
// heard on morlank_live: a unit programming, then ok; one failed, with its
// line, after the station's connections were cut. The heartbeat moves on
// every 5 s.
void LineTest::stationPublishesItsLiveState()
{
    PgConnection listener;
    QString error;
    QVERIFY2(listener.open(server.url("line", "reader", stationPassword), error), qPrintable(error));
    QVERIFY(listener.exec("LISTEN morlank_live").ok);
    const QString host = QSysInfo::machineHostName();
    const auto live = [&](const QString &slot, const QString &column) {
        return listener.exec("SELECT " + column + " FROM morlank.live_slots WHERE station = $1 AND slot = $2",
                             {host, slot}).value();
    };
    // The states of `slot` as each notification finds it, until `last`.
    const auto follow = [&](const QString &slot, const QString &last) {
        QStringList seen;
        [[maybe_unused]] const bool reached = QTest::qWaitFor([&] {
            PgConnection::Notification heard;
            if (!listener.nextNotification(50, heard) || heard.payload != host)
                return false;
            const QString state = live(slot, "state");
            if (seen.value(seen.size() - 1) != state)
                seen << state;
            return state == last;
        }, 20000);
        return seen;
    };
    StationBench bench;
    QTemporaryDir home;
    Cli station(watch({}, bench, {"--release", "batch"}), home.path());
    DeviceProtocol::Settings slow;
    slow.replyDelayMs = 400;
    bench.plug(1, slow);
    const QStringList first = follow(bench.slotPath(1), "ok");
    QVERIFY2(first.endsWith("ok") && first.contains("programming"), qPrintable(first.join(", ")));
    QCOMPARE(live(bench.slotPath(1), "(progress, total, release)"), QString("(3,3,batch@1)"));

    QVERIFY(server.query("line", "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                                 "WHERE usename = 'station'") != "ERROR");
    DeviceProtocol::Settings refusing;
    refusing.refusedText = "ZEL#B";
    bench.plug(2, refusing);
    QVERIFY(follow(bench.slotPath(2), "failed").endsWith("failed"));
    QCOMPARE(live(bench.slotPath(2), "line"), QString("line 2: ZEL#B=2"));
    // The slot's change is news of the station too: never silent since
    // before it.
    QCOMPARE(listener.exec("SELECT s.last_seen >= l.since FROM morlank.live_stations s JOIN morlank.live_slots l "
                           "USING (station) WHERE station = $1 AND slot = $2", {host, bench.slotPath(2)}).value(),
             QString("t"));
    QCOMPARE(station.records(2).size(), 2);

    const QString before =
        listener.exec("SELECT last_seen FROM morlank.live_stations WHERE station = $1", {host}).value();
    QVERIFY(QTest::qWaitFor([&] {
        return listener.exec("SELECT last_seen > $2 AND records_waiting = 0 AND slots = 2 AND version <> '' "
                             "FROM morlank.live_stations WHERE station = $1", {host, before}).value() == "t";
    }, 8000));

    // With --no-live the records still go to the line, and no slot is shown.
    StationBench quietBench;
    QTemporaryDir quietHome;
    Cli quiet(watch({}, quietBench, {"--release", "batch", "--no-live"}), quietHome.path());
    quietBench.plug(1);
    QCOMPARE(quiet.records(1).size(), 1);
    QTest::qWait(1500); // a publisher writes a change of state at once
    QCOMPARE(count("SELECT count(*) FROM morlank.live_slots WHERE slot = $1", {quietBench.slotPath(1)}), 0);
}

// serve, as a reader: /api/line and /events follow a station's slot within
// 2 s of its record, and a killed station falls silent; the page's script
// puts no text in as markup, and a policy lets nothing in from elsewhere; a
// bad request gets a 400, connections past the bound a 503 until the idle
// ones time out; with a token nothing is shown without it.
void LineTest::serveShowsTheLineLive()
{
    const QStringList serve{"serve", "--db", server.url("line", "reader"), "--listen", "127.0.0.1:0"};
    Cli serving(serve, dir.path());
    QVERIFY2(serving.says("serving the line of"), serving.output());
    const int port = QRegularExpression("127\\.0\\.0\\.1:(\\d+)/").match(serving.output()).captured(1).toInt();
    httplib::Client http("127.0.0.1", port);
    std::mutex mutex;
    std::string streamed;
    httplib::Client events("127.0.0.1", port);
    events.set_read_timeout(30);
    std::thread listening([&] {
        events.Get("/events", [&](const char *data, size_t size) {
            std::lock_guard<std::mutex> lock(mutex);
            streamed.append(data, size);
            return true;
        });
    });
    // However the test ends, the stream is closed and its thread joined.
    const std::unique_ptr<std::thread, std::function<void(std::thread *)>> joined(&listening, [&](std::thread *thread) {
        events.stop();
        thread->join();
    });
    const auto heard = [&](const std::string &text) {
        std::lock_guard<std::mutex> lock(mutex);
        return streamed.find(text) != std::string::npos;
    };

    StationBench bench;
    QTemporaryDir home;
    // A slot's name and a file's are a station's texts like any other,
    // markup or not.
    const QString planted = "<script>alert(1)</script>";
    const QString quoted = home.filePath("x\"onmouseover=alert(2) x=\".conf");
    QVERIFY(QFile::copy(plainConf, quoted));
    Cli station(watch(quoted, bench, {"--slot", planted + "=" + bench.slotPath(1)}), home.path());
    DeviceProtocol::Settings slow;
    slow.replyDelayMs = 300;
    bench.plug(1, slow);
    const std::string tile = "\"slot\":\"" + planted.toStdString() + "\",\"state\":";
    QVERIFY(QTest::qWaitFor([&] { return heard(tile + "\"programming\""); }, 20000));
    QCOMPARE(station.records(1).size(), 1);
    QElapsedTimer sinceRecord;
    sinceRecord.start();
    QVERIFY(QTest::qWaitFor([&] { return heard(tile + "\"ok\""); }, 2000));
    qInfo("the slot's ok came as an event %lld ms after its record", sinceRecord.elapsed());

    std::string policy;
    QJsonObject shown;
    // Today's figures follow the records as they reach the database.
    QVERIFY(QTest::qWaitFor([&] {
        const httplib::Result line = http.Get("/api/line");
        policy = line->get_header_value("Content-Security-Policy");
        shown = QJsonDocument::fromJson(QByteArray::fromStdString(line->body)).object();
        return shown.value("today").toObject().value("units").toInt() >= 1;
    }, 5000));
    const QJsonObject first = shown.value("stations").toArray().first().toObject();
    QCOMPARE(first["station"].toString(), QSysInfo::machineHostName());
    QCOMPARE(first["slots"][0]["state"].toString(), QString("ok"));
    QVERIFY2(policy.find("default-src 'none'") == 0 && policy.find("unsafe") == std::string::npos, policy.c_str());
    const httplib::Result script = http.Get("/line.js");
    QVERIFY(script && script->status == 200 && script->body.find("textContent") != std::string::npos
            && script->body.find("innerHTML") == std::string::npos);
    QVERIFY(http.Get("/")->body.find("<script src=\"/line.js\"") != std::string::npos);
    QVERIFY(rawAnswer(port, "NONSENSE\r\n\r\n").startsWith("HTTP/1.1 400"));

    // The page in a browser: the slot in words, its name as text, and
    // nothing the browser complains of (no script, style or font refused).
    Browser browser(home.filePath("chromium"));
    const QString target = browser.call("Target.createTarget", {{"url", "about:blank"}})["result"]["targetId"].toString();
    const QString page =
        browser.call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}})["result"]["sessionId"].toString();
    for (const char *domain : {"Runtime.enable", "Log.enable"})
        browser.call(domain, {}, page);
    browser.call("Page.navigate", {{"url", QString("http://127.0.0.1:%1/").arg(port)}}, page);
    const auto evaluate = [&](const QString &expression) {
        return browser.call("Runtime.evaluate", {{"expression", expression}}, page)["result"]["result"]["value"].toString();
    };
    QVERIFY2(QTest::qWaitFor([&] { return evaluate("document.body.innerText").contains("\nOK\n"); }, 20000),
             qPrintable(evaluate("document.body.innerText")));
    QCOMPARE(evaluate("document.querySelector('.slot .name').innerHTML"), QString("&lt;script&gt;alert(1)&lt;/script&gt;"));
    QCOMPARE(evaluate("String(document.scripts.length)"), QString("1"));

    // The next unit fails at its second line: the tile says so, with the
    // line, within 2 s of the record.
    bench.pull(1);
    DeviceProtocol::Settings failing;
    failing.refusedText = "ZEL#B";
    bench.plug(1, failing);
    QCOMPARE(station.records(2).size(), 2);
    sinceRecord.restart();
    QVERIFY2(QTest::qWaitFor([&] {
        return evaluate("document.querySelector('.slot').innerText").contains("FAILED\nline 2: ZEL#B=2");
    }, 2000), qPrintable(evaluate("document.querySelector('.slot').innerText")));
    qInfo("the failed tile showed %lld ms after its record", sinceRecord.elapsed());
    QVERIFY2(browser.complaints.isEmpty(), qPrintable(browser.complaints.join('\n')));

    // Today's report, the period's page as `report --html` writes it, its
    // station texts as text and no script allowed.
    const httplib::Result report = http.Get("/report");
    QCOMPARE(report->status, 200);
    QVERIFY(report->body.find("Production report") != std::string::npos
            && report->body.find("since today") != std::string::npos);
    QVERIFY(report->body.find(planted.toStdString()) == std::string::npos
            && report->body.find("&lt;script&gt;alert(1)") != std::string::npos
            && report->body.find("\"onmouseover=") == std::string::npos
            && report->body.find("x&quot;onmouseover=alert(2) x=&quot;.conf") != std::string::npos);
    const std::string reportPolicy = report->get_header_value("Content-Security-Policy");
    QVERIFY2(reportPolicy.find("default-src 'none'") == 0 && reportPolicy.find("script") == std::string::npos
                 && report->get_header_value_count("Content-Security-Policy") == 1,
             reportPolicy.c_str());
    QCOMPARE(http.Get("/report?since=2001-01-01&until=2001-01-02")->status, 404);
    const httplib::Result bad = http.Get("/report?since=%3Cb%3Esoon");
    QCOMPARE(bad->status, 400);
    QCOMPARE(bad->get_header_value("Content-Type"), std::string("text/plain; charset=utf-8"));

    // Killed, the station falls silent on the page, by itself.
    {
        std::lock_guard<std::mutex> lock(mutex);
        streamed.clear();
    }
    station.signal(SIGKILL);
    QVERIFY(QTest::qWaitFor([&] { return heard("\"silent\":true"); }, 30000));
    QVERIFY(QTest::qWaitFor([&] { return evaluate("document.body.innerText").contains("Silent since"); }, 5000));

    std::vector<int> idle;
    for (int connection = 0; connection < 64; ++connection)
        idle.push_back(connectTo(port));
    QCOMPARE(http.Get("/api/line")->status, 503);
    QVERIFY(QTest::qWaitFor([&] { return http.Get("/api/line")->status == 200; }, 12000));
    for (int fd : idle)
        ::close(fd);
    serving.signal(SIGTERM);
    QCOMPARE(serving.status(10000), 0);

    const QString tokenFile = home.filePath("token");
    QVERIFY(writeFile(tokenFile, "Line-token-0123456789\n"));
    Cli open(QStringList{"serve", "--db", server.url("line", "reader"), "--listen", "0.0.0.0:0"}, dir.path());
    QCOMPARE(open.status(), 2);
    QVERIFY2(open.output().contains("give --token-file FILE"), open.output());
    Cli guarded(serve + QStringList{"--token-file", tokenFile}, dir.path());
    QVERIFY2(guarded.says("to those who give the token"), guarded.output());
    httplib::Client asking("127.0.0.1",
                           QRegularExpression(":(\\d+)/").match(guarded.output()).captured(1).toInt());
    QCOMPARE(asking.Get("/api/line")->status, 401);
    QCOMPARE(asking.Get("/api/line", {{"Authorization", "Bearer Line-token-WRONG-0000"}})->status, 401);
    QCOMPARE(asking.Get("/api/line", {{"Authorization", "Bearer Line-token-0123456789"}})->status, 200);
    const httplib::Result given = asking.Get("/report?since=today&token=Line-token-0123456789");
    QCOMPARE(given->status, 303);
    QCOMPARE(given->get_header_value("Location"), std::string("/report?since=today"));
    const std::string cookie = given->get_header_value("Set-Cookie");
    QVERIFY2(cookie.find("HttpOnly") != std::string::npos, cookie.c_str());
    QCOMPARE(asking.Get("/api/line", {{"Cookie", cookie.substr(0, cookie.find(';'))}})->status, 200);
}

// A day's report from a table of years reads that day by the index on time,
// not the table; records given twice (the database and a log) count once,
// and three units in under a second are too short a span for a rate.
void LineTest::reportReadsOnlyItsPeriod()
{
    Cli init({"db", "init", "--db", server.url("years", "owner")}, dir.path(), PgServer::ownerPassword());
    QCOMPARE(init.status(), 0);
    const QString insert = QStringLiteral(
        "INSERT INTO morlank.attempts (attempt_id, time, station, slot, result, record)"
        " SELECT (r->>'attempt_id')::uuid, (r->>'time')::timestamptz, r->>'station', r->>'slot', r->>'result', r"
        " FROM %1");
    const QString older = insert.arg(
        "(SELECT jsonb_build_object('attempt_id', gen_random_uuid(), 'time', t, 'started', t, 'station', 'old',"
        " 'slot', '1', 'attempt', 1, 'result', 'ok', 'seconds', 1, 'failures', '[]'::jsonb) r"
        " FROM generate_series(0, 19999) n, to_char(timestamp '2025-01-01' + n * interval '37 minutes',"
        " 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"') t) o");
    QCOMPARE(server.query("years", older), QString());
    QCOMPARE(server.query("years", "ANALYZE morlank.attempts"), QString());
    QByteArray day;
    for (int unit = 0; unit < 3; ++unit) {
        const QString ended = QString("2026-12-07T08:00:00.%1Z").arg(unit * 400 + 100, 3, 10, QChar('0'));
        day += QJsonDocument(QJsonObject{{"attempt_id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                         {"time", ended}, {"started", "2026-12-07T08:00:00.000Z"},
                                         {"station", "today"}, {"slot", QString::number(unit)}, {"attempt", 1},
                                         {"result", "ok"}, {"seconds", 0.1}, {"failures", QJsonArray()}})
                   .toJson(QJsonDocument::Compact)
               + '\n';
    }
    const QString log = dir.filePath("today.jsonl");
    QVERIFY(writeFile(log, day));
    QCOMPARE(server.query("years", insert.arg("jsonb_array_elements($1::jsonb) r"),
                          {"[" + QString::fromUtf8(day.trimmed()).replace('\n', ',') + "]"}),
             QString());

    const auto rowsRead = [&] {
        return server.query("years", "SELECT seq_tup_read + coalesce(idx_tup_fetch, 0) FROM pg_stat_user_tables"
                                     " WHERE relid = 'morlank.attempts'::regclass").toLongLong();
    };
    const qint64 before = rowsRead();
    Cli report({"report", log, "--db", server.url("years", "owner"), "--since", "2026-12-07", "--until",
                "2026-12-07", "--json"},
               dir.path(), PgServer::ownerPassword());
    QCOMPARE(report.status(), 0);
    const QJsonObject figures = QJsonDocument::fromJson(report.output()).object();
    QCOMPARE(figures["records"].toInt(), 3);
    QCOMPARE(figures["duplicates"].toInt(), 3);
    QCOMPARE(figures["units"].toInt(), 3);
    QCOMPARE(figures["units_per_hour"], QJsonValue());
    QVERIFY2(figures["units_per_hour_reason"].toString().startsWith("too short a span for a rate: 0.9 s"),
             report.output());
    // The report's server process counts what it read once it has ended.
    QVERIFY(QTest::qWaitFor([&] { return rowsRead() - before >= 3; }, 10000));
    QVERIFY2(rowsRead() - before < 100, qPrintable(QString::number(rowsRead() - before)));
}

// Over TCP with sslmode=verify-full, the authority that signed the server's
// certificate lets a station in; trusting another authority, it is refused
// and told why.
void LineTest::tlsVerifiesTheServer()
{
    Cli trusted({"db", "status", "--db", server.tlsUrl("line", "owner", server.authority()), "--json"}, dir.path(),
                PgServer::ownerPassword());
    QCOMPARE(trusted.status(), 0);
    QCOMPARE(QJsonDocument::fromJson(trusted.output()).object()["schema_version"].toInt(), LineSchema::version);
    Cli foreign({"db", "status", server.tlsUrl("line", "owner", server.otherAuthority())}, dir.path(),
                PgServer::ownerPassword());
    QCOMPARE(foreign.status(), 2);
    QVERIFY2(foreign.output().contains("certificate was not signed by the trusted authority"), foreign.output());
}

// A station takes values only through the owner's functions and cannot set
// a counter back, free a row, release, change a setting or the audit; a
// reader changes nothing; even the owner cannot change the audit trail.
void LineTest::eachRoleDoesItsWorkAndNoMore()
{
    const QString denied = QStringLiteral("42501");
    QCOMPARE(stateOf("station", "SELECT * FROM morlank.take_counter('SN')"), QString());
    for (const char *sql : {"UPDATE morlank.counters SET next = 1", "UPDATE morlank.list_rows SET attempt_id = NULL",
                            "INSERT INTO morlank.releases (name, revision, sha256, bytes, os_user, host) "
                            "VALUES ('p', 1, 'x', 'x', 'u', 'h')",
                            "UPDATE morlank.settings SET value = 'on'", "DELETE FROM morlank.audit",
                            "DELETE FROM morlank.attempts", "DELETE FROM morlank.live_slots",
                            "UPDATE morlank.live_stations SET slots = 0"})
        QCOMPARE(stateOf("station", sql), denied);
    for (const char *sql : {"UPDATE morlank.counters SET next = 1", "INSERT INTO morlank.attempts (attempt_id, time, "
                            "station, result, record) VALUES (gen_random_uuid(), now(), 's', 'ok', '{}')",
                            "SELECT * FROM morlank.take_counter('SN')", "TRUNCATE morlank.audit",
                            "SELECT morlank.live_slots('x', '[]')"})
        QCOMPARE(stateOf("reader", sql), denied);
    QCOMPARE(stateOf("reader", "SELECT count(*) FROM morlank.counters"), QString());
    QCOMPARE(stateOf("reader", "SELECT count(*) FROM morlank.live_slots, morlank.live_stations"), QString());
    for (const char *sql : {"DELETE FROM morlank.audit", "UPDATE morlank.audit SET action = 'x'"})
        QVERIFY(server.query("line", sql).contains("append-only"));

    // A release login may use the release commands, though it sends no record.
    for (const QStringList &command : {QStringList{"release", "list"}, QStringList{"release", "show", "old@1"}}) {
        Cli releaser(command + QStringList{"--db", server.url("line", "releaser")}, dir.path(), stationPassword);
        QVERIFY2(releaser.status() == 0 && releaser.output().contains("old@1"), releaser.output());
    }

    Cli stationSets({"db", "set", "require-release", "on", "--db", station()}, dir.path());
    QCOMPARE(stationSets.status(), 2);
    QVERIFY2(stationSets.output().contains("owner alone"), stationSets.output());
    Cli visitorReads({"db", "audit", "--db", server.url("line", "visitor")}, dir.path());
    QCOMPARE(visitorReads.status(), 2);
    QVERIFY2(visitorReads.output().contains("needs the role morlank_reader"), visitorReads.output());
    Cli owner({"db", "set", "require-release", "on", "--db", server.url("line", "owner")}, dir.path(),
              PgServer::ownerPassword());
    QCOMPARE(owner.status(), 0);
    Cli audit({"db", "audit", "--json", "--since", "-1h", "--db", server.url("line", "reader")}, dir.path());
    QCOMPARE(audit.status(), 0);
    const QJsonArray rows = QJsonDocument::fromJson(audit.output()).array();
    // The set-up's grants first, the setting just changed last; other
    // scenarios add their orders and releases between.
    QVERIFY(rows.size() >= 3);
    QCOMPARE(rows[0]["details"].toObject(), (QJsonObject{{"login", "station"}, {"role", "morlank_station"}}));
    const QJsonObject last = rows.last().toObject();
    QCOMPARE(last["action"].toString(), QString("setting"));
    QCOMPARE(last["role"].toString(), QString("owner"));
    QCOMPARE(last["details"].toObject(), (QJsonObject{{"setting", "require_release"}, {"value", "on"}, {"was", "off"}}));
    QCOMPARE(server.query("line", "SELECT value FROM morlank.settings WHERE name = 'require_release'"), QString("on"));
    QCOMPARE(server.query("line", "UPDATE morlank.settings SET value = 'off' WHERE name = 'require_release'"), QString());
}

// With require-operator on, a station without an operator stops before any
// byte is sent; one with an operator records them in the record and its
// column.
void LineTest::requiredOperatorIsRecorded()
{
    Cli on({"db", "set", "require-operator", "on", "--db", server.url("line", "owner")}, dir.path(),
           PgServer::ownerPassword());
    QCOMPARE(on.status(), 0);
    StationBench bench;
    bench.plug(1);
    Cli nobody(watch(plainConf, bench, {"--units", "1"}), dir.path());
    QCOMPARE(nobody.status(), 2);
    QVERIFY2(nobody.output().contains("requires an operator"), nobody.output());
    QCOMPARE(bench.device(1).received(), QByteArray());
    Cli named(watch(plainConf, bench, {"--units", "1", "--operator", "Ana Lopes"}), dir.path());
    QVERIFY2(named.status() == 0, named.output().right(400));
    const QJsonObject record = named.records(1, 0).value(0);
    QCOMPARE(record["operator"].toString(), QString("Ana Lopes"));
    QVERIFY(record["release"].isNull() && record["order"].isNull());
    QCOMPARE(count("SELECT count(*) FROM morlank.attempts WHERE operator = 'Ana Lopes' AND attempt_id = $1",
                   {record["attempt_id"].toString()}),
             1);
    QCOMPARE(server.query("line", "UPDATE morlank.settings SET value = 'off' WHERE name = 'require_operator'"),
             QString());
}

// Revisions count from 1 and are never given twice, even to four releases of
// one name at once; the same bytes are the revision that holds them; a file
// that would not be downloaded is not released; a download of a release
// sends the bytes the database holds and records which it was.
void LineTest::releasesHaveRevisions()
{
    const QString prod = dir.filePath("prod.conf");
    const QByteArray first = "ZEL#P=1\nZEL#P=2\nZEL#P=3\n";
    QVERIFY(writeFile(prod, first));
    QByteArray said;
    QCOMPARE(owner({"release", "add", prod, "--note", "first run"}, &said), 0);
    QVERIFY2(said.contains("as prod@1"), said);
    QCOMPARE(owner({"release", "add", prod}, &said), 0);
    QVERIFY2(said.contains("the same bytes as prod@1: no new revision"), said);
    QVERIFY(writeFile(prod, first + "ZEL#P=4\n"));
    QCOMPARE(owner({"release", "add", prod}, &said), 0);
    QVERIFY2(said.contains("as prod@2"), said);
    const QString few = dir.filePath("few.conf");
    const QString large = dir.filePath("large.conf");
    QVERIFY(writeFile(few, "ZEL#A=1\nZEL#B=2\n") && writeFile(large, QByteArray(1024 * 1024, '\n') + first));
    for (const auto &refused : {qMakePair(few, QByteArray("holds 2 command(s)")),
                                qMakePair(large, QByteArray("larger than 1 MiB")),
                                qMakePair(dir.filePath("none.conf"), QByteArray("cannot read"))}) {
        QCOMPARE(owner({"release", "add", refused.first}, &said), 2);
        QVERIFY2(said.contains("not released: ") && said.contains(refused.second), said);
    }
    QCOMPARE(count("SELECT count(*) FROM morlank.releases WHERE name IN ('few', 'large', 'none')"), 0);
    QCOMPARE(owner({"release", "revoke", "prod", "--reason", "bad"}, &said), 2);
    QVERIFY2(said.contains("name the revision: NAME@REV, such as prod@1."), said);
    QCOMPARE(owner({"release", "revoke", "prod@1"}, &said), 2);
    QVERIFY2(said.contains("say why with --reason TEXT"), said);
    QCOMPARE(owner({"release", "revoke", "old@1", "--reason", "twice"}, &said), 2);
    QVERIFY2(said.contains("old@1 was revoked by owner at ") && said.contains(": wrong firmware"), said);
    QCOMPARE(count("SELECT count(*) FROM morlank.audit WHERE action = 'release add' AND details->>'release' LIKE 'prod@%'"), 2);

    std::vector<std::unique_ptr<Cli>> racing;
    for (int i = 0; i < 4; ++i) {
        const QString file = dir.filePath(QString("race%1.conf").arg(i));
        QVERIFY(writeFile(file, first + "ZEL#R=" + QByteArray::number(i) + '\n'));
        racing.push_back(std::make_unique<Cli>(QStringList{"release", "add", file, "--name", "race", "--db",
                                                           server.url("line", "owner")},
                                               dir.path(), PgServer::ownerPassword()));
    }
    for (auto &release : racing)
        QCOMPARE(release->status(), 0);
    QCOMPARE(server.query("line", "SELECT string_agg(revision::text, ',' ORDER BY revision) FROM morlank.releases "
                                  "WHERE name = 'race'"),
             QString("1,2,3,4"));

    QCOMPARE(owner({"release", "list", "--json"}, &said), 0);
    QJsonArray listed = QJsonDocument::fromJson(said.left(said.lastIndexOf(']') + 1)).array();
    QJsonObject one;
    for (const QJsonValue release : listed) {
        if (release["release"] == "prod@1")
            one = release.toObject();
    }
    QCOMPARE(one["note"].toString(), QString("first run"));
    QCOMPARE(one["released_by"].toString(), QString("owner"));
    QVERIFY(!one["os_user"].toString().isEmpty() && !one["host"].toString().isEmpty() && !one.contains("revoked"));
    const QString copy = dir.filePath("prod-copy.conf");
    QCOMPARE(owner({"release", "show", "prod", "--bytes", copy}, &said), 0);
    QVERIFY2(said.startsWith("prod@2  SHA-256 "), said);
    QFile kept(copy);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), first + "ZEL#P=4\n");

    StationBench bench;
    bench.plug(1);
    QTemporaryDir home;
    Cli download({"download", "--release", "prod@1", "--port", bench.slotPath(1), "--db", station(), "--json"},
                 home.path());
    QVERIFY2(download.status() == 0, download.output().right(400));
    QCOMPARE(sentTo(bench.device(1)), QByteArray("ZEL#P=1\rZEL#P=2\rZEL#P=3\r"));
    QCOMPARE(server.query("line", "SELECT record->>'release' || ' ' || (record->>'file_sha256' = $1)::text FROM "
                                  "morlank.attempts ORDER BY time DESC LIMIT 1",
                          {one["sha256"].toString()}),
             QString("prod@1 true"));
}

// Two stations run a release; it is revoked while one programs a slow unit:
// both stop taking units and exit 1 saying who revoked it and why, the unit
// in flight finishes and is recorded with its release, and a unit that
// comes behind a fixture after that hears no byte, not even a handshake.
void LineTest::revokeMidShiftStopsEveryStation()
{
    const QString shift = dir.filePath("shift.conf");
    QByteArray commands;
    for (int line = 1; line <= 20; ++line)
        commands += "ZEL#S=" + QByteArray::number(line) + '\n';
    QVERIFY(writeFile(shift, commands));
    QCOMPARE(owner({"release", "add", shift}), 0);
    StationBench benches[2];
    benches[0].fixture(3);
    QTemporaryDir home;
    Cli first(watch({}, benches[0], {"--release", "shift"}), home.path());
    Cli second(watch({}, benches[1], {"--release", "shift"}), home.path());
    benches[0].plug(1);
    benches[1].plug(1);
    QCOMPARE(first.records(1).value(0)["release"].toString(), QString("shift@1"));
    QCOMPARE(second.records(1).value(0)["release"].toString(), QString("shift@1"));
    DeviceProtocol::Settings slow;
    slow.replyDelayMs = 400;
    benches[0].plug(2, slow);
    QVERIFY(QTest::qWaitFor([&] { return !sentTo(benches[0].device(2)).isEmpty(); }, 20000));
    QElapsedTimer revoked;
    revoked.start();
    QCOMPARE(owner({"release", "revoke", "shift@1", "--reason", "wrong shift"}), 0);
    QVERIFY2(first.says("shift@1 was revoked by owner at "), first.everything());
    QVERIFY(revoked.elapsed() < 10000);
    // A look at the fixture begun before the revoke may end meanwhile.
    QTest::qWait(2000);
    benches[0].device(3).clearReceived();
    benches[0].attach(3);
    QCOMPARE(first.records(2, 0).size(), 1);
    QCOMPARE(second.status(), 1);
    QVERIFY(revoked.elapsed() < 10000);
    QCOMPARE(first.status(), 1);
    QCOMPARE(benches[0].device(3).received(), QByteArray());
    const QVector<QJsonObject> records = first.records(2, 0);
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[1]["slot"].toString(), benches[0].slotPath(2));
    QCOMPARE(records[1]["result"].toString(), QString("ok"));
    QCOMPARE(records[1]["release"].toString(), QString("shift@1"));
    QCOMPARE(count("SELECT count(*) FROM morlank.attempts WHERE record->>'release' = 'shift@1'"), 3);
    for (Cli *station : {&first, &second}) {
        const QByteArray said = station->everything();
        QVERIFY2(said.contains("not served: the release shift@1 was revoked by owner at ") && said.contains(": wrong shift"),
                 said);
    }
}

// With require_release on, a file no revision in force holds is refused
// before any byte, naming its hash and how to release it; one that a
// revision holds runs as that release. Off, any file runs.
void LineTest::requireReleaseRunsReleasedFilesOnly()
{
    const QString loose = dir.filePath("loose.conf");
    QVERIFY(writeFile(loose, "ZEL#L=1\nZEL#L=2\nZEL#L=3\n"));
    const QString released = dir.filePath("required.conf");
    QVERIFY(writeFile(released, "ZEL#Q=1\nZEL#Q=2\nZEL#Q=3\n"));
    QCOMPARE(owner({"release", "add", released}), 0);
    QCOMPARE(server.query("line", "UPDATE morlank.settings SET value = 'on' WHERE name = 'require_release'"), QString());
    StationBench bench;
    bench.plug(1);
    QTemporaryDir home;
    Cli refused(watch(loose, bench, {"--units", "1"}), home.path());
    QCOMPARE(refused.status(), 2);
    QVERIFY2(refused.output().contains("runs released configurations only")
                 && refused.output().contains(QCryptographicHash::hash("ZEL#L=1\nZEL#L=2\nZEL#L=3\n",
                                                                      QCryptographicHash::Sha256).toHex())
                 && refused.output().contains("morlank-cli release add " + loose.toUtf8() + " --db URL"),
             refused.output());
    QCOMPARE(bench.device(1).received(), QByteArray());
    Cli run(watch(released, bench, {"--units", "1"}), home.path());
    QCOMPARE(run.status(), 0);
    QCOMPARE(run.records(1, 0).value(0)["release"].toString(), QString("required@1"));

    QCOMPARE(server.query("line", "UPDATE morlank.settings SET value = 'off' WHERE name = 'require_release'"), QString());
    bench.pull(1);
    Cli free(watch(loose, bench, {"--units", "1"}), home.path());
    bench.plug(1);
    QCOMPARE(free.status(), 0);
    QCOMPARE(free.records(1, 0).value(0)["release"], QJsonValue(QJsonValue::Null));
}


void LineTest::orderBadInputSendsNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("said");
    const QString db = server.url("line", "owner");
    const QStringList add{"order", "add", "W43", "--release", "batch", "--db", db};
    // the quantity
    for (const char *quantity : {"0", "-3", "2.5", "ten", ""})
        QTest::newRow(qPrintable(QString("quantity '%1'").arg(quantity))) << add + QStringList{"--quantity", quantity}
                                                                          << QByteArray("positive whole number");
    // names
    QTest::newRow("control character") << QStringList{"order", "add", "W\x1b[2J", "--release", "batch", "--quantity",
                                                      "5", "--db", db}
                                       << QByteArray("control character");
    QTest::newRow("too long") << QStringList{"order", "add", QString(65, 'W'), "--release", "batch", "--quantity", "5",
                                             "--db", db}
                              << QByteArray("at most 64");
    QTest::newRow("unknown release") << QStringList{"order", "add", "W43", "--release", "beta@3", "--quantity", "5",
                                                    "--db", db}
                                     << QByteArray("there is no release beta@3; the releases are batch, old");
    QTest::newRow("name taken") << add + QStringList{"--quantity", "5"} << QByteArray("Order W43 added");
    QTest::newRow("name used twice") << add + QStringList{"--quantity", "5"} << QByteArray("never used twice");
    QTest::newRow("close unknown") << QStringList{"order", "close", "W99", "--db", db}
                                   << QByteArray("no order W99; the line's orders: BAD, K1, W42, W43");
    QTest::newRow("no --db") << QStringList{"order", "list"} << QByteArray("--db is missing");
    // a station's order
    QTest::newRow("watch unknown order") << QStringList{"watch", "--order", "W99", "--db", db, "--port", "P"}
                                         << QByteArray("no order W99; the line's orders: BAD");
    QTest::newRow("watch FILE and --order") << QStringList{"watch", plainConf, "--order", "W42", "--db", db, "--port", "P"}
                                            << QByteArray("--order or FILE, not both");
    QTest::newRow("watch --order without --db") << QStringList{"watch", "--order", "W42", "--port", "P"}
                                                << QByteArray("give --db URL as well");
    QTest::newRow("watch closed order") << QStringList{"watch", "--order", "BAD", "--db", db, "--port", "P"}
                                        << QByteArray("the order BAD was closed");
}

// Exit 2 with the reason, no byte to the unit waiting, no claim; a good row
// among them (exit 0) shows the checks are not all that runs.
void LineTest::orderBadInputSendsNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, said);
    if (QByteArray(QTest::currentDataTag()) == "close unknown")
        server.query("line", "UPDATE morlank.orders SET closed_at = now() WHERE name = 'BAD'");
    StationBench bench;
    bench.plug(1);
    arguments.replaceInStrings(QRegularExpression("^P$"), bench.pattern());
    Cli cli(arguments, dir.path(), PgServer::ownerPassword());
    QCOMPARE(cli.status(), said.startsWith("Order") ? 0 : 2);
    QVERIFY2(cli.output().contains(said), cli.output());
    QCOMPARE(bench.device(1).received(), QByteArray());
    QCOMPARE(count("SELECT count(*) FROM morlank.claims WHERE order_name <> 'W42'"), 0);
}

// Four stations of four slots race for an order of 10, units failing and
// pulled among them: exactly 10 ok, a unit refused its claim hears no byte,
// and each station says the order is complete and exits 0.
void LineTest::fourStationsRaceForAnOrderOfTen()
{
    StationBench benches[4];
    std::vector<std::unique_ptr<Cli>> stations;
    for (StationBench &bench : benches)
        stations.push_back(std::make_unique<Cli>(
            QStringList{"watch", "--order", "W42", "--port", bench.pattern(), "--db", station(), "--json"}, dir.path()));
    DeviceProtocol::Settings failing;
    failing.refusedText = "ZEL#B";
    DeviceProtocol::Settings slow;
    slow.delayedAnswers = {{"ZEL#B", 3000}};
    const auto running = [&] {
        return std::count_if(stations.begin(), stations.end(), [](const auto &s) { return s->status(0) == -1; });
    };
    benches[0].plug(3, slow); // to be pulled mid-download, holding its claim
    QVERIFY(QTest::qWaitFor([&] { return count("SELECT count(*) FROM morlank.claims WHERE order_name = 'W42'") == 1; }, 20000));
    int checked[4] = {};
    for (int round = 0; round < 8 && running() > 0; ++round) {
        // A slow run may print a refusal only in the next round, when its
        // slot holds another unit: only this round's refusals are checked.
        const QDateTime roundStart = QDateTime::currentDateTimeUtc();
        for (StationBench &bench : benches) {
            for (int slot = 1; slot <= 4; ++slot) {
                if (round > 0 || &bench != benches || slot != 3)
                    bench.plug(slot, slot == 4 ? failing : DeviceProtocol::Settings());
            }
        }
        QTest::qWait(800);
        benches[0].pull(3);
        QTest::qWait(2500);
        for (int s = 0; s < 4; ++s) {
            const QVector<QJsonObject> records = stations[s]->records(0, 0);
            for (; checked[s] < records.size(); ++checked[s]) {
                const QJsonObject &record = records.at(checked[s]);
                if (record["error"].toString().contains("no unit left")
                    && QDateTime::fromString(record["time"].toString(), Qt::ISODateWithMs) >= roundStart)
                    QCOMPARE(sentTo(benches[s].device(record["port"].toString().right(1).toInt())), QByteArray());
            }
        }
        for (StationBench &bench : benches) {
            for (int slot = 1; slot <= 4; ++slot)
                bench.pull(slot);
        }
        QTest::qWait(300);
    }
    // A slow (sanitized) run may leave the order short after the rounds:
    // units left in until it is complete finish it.
    if (running() > 0) {
        for (StationBench &bench : benches) {
            for (int slot = 1; slot <= 3; ++slot)
                bench.plug(slot);
        }
        QVERIFY(QTest::qWaitFor([&] { return running() == 0; }, 120000));
    }
    int ok = 0;
    int gone = 0;
    for (const auto &cli : stations) {
        // The end of what it said, where the reason is: the test log keeps
        // about a thousand characters of a message.
        const int status = cli->status();
        QVERIFY2(status == 0, qPrintable(QStringLiteral("exit %1: ").arg(status) + cli->output().right(800)));
        QVERIFY2(cli->output().contains("order W42 complete: 10 of 10"), cli->output().right(600));
        for (const QJsonObject &record : cli->records(0, 0)) {
            ok += record["result"].toString() == "ok";
            gone += record["result"].toString() == "gone";
        }
    }
    QCOMPARE(ok, 10);
    // The slow unit pulled mid-download, and any other a round's pull caught
    // at work: each gave its claim back.
    QVERIFY(gone >= 1);
    QCOMPARE(count("SELECT count(*) FROM morlank.claims WHERE order_name = 'W42' AND outcome = 'ok'"), 10);
    QCOMPARE(count("SELECT count(*) FROM morlank.claims WHERE order_name = 'W42' AND outcome IS NULL"), 0);
    Cli status({"db", "status", server.url("line", "owner"), "--json"}, dir.path(), PgServer::ownerPassword());
    QCOMPARE(status.status(), 0);
    const QJsonArray orders = QJsonDocument::fromJson(status.output()).object()["orders"].toArray();
    const auto w42 = std::find_if(orders.begin(), orders.end(), [](const QJsonValue &o) { return o["name"] == "W42"; });
    QVERIFY(w42 != orders.end());
    const QJsonObject shown = (*w42).toObject();
    QCOMPARE(shown["remaining"].toInt(), 0);
    QCOMPARE(shown["failed"].toInt(),
             count("SELECT count(*) FROM morlank.claims WHERE order_name = 'W42' AND outcome = 'failed'"));
    QVERIFY(shown["failed"].toInt() >= 1); // the unit pulled gave its claim back
    Cli report({"report", "--db", server.url("line", "owner"), "--order", "W42"}, dir.path(), PgServer::ownerPassword());
    QCOMPARE(report.status(), 0);
    QVERIFY2(report.output().contains("W42  release batch@1  ordered 10, ok 10, failed "), report.output());
}

// A station killed while a unit holds a claim: the claim stays held (the
// line cannot tell a dead station from a slow one) until the station starts
// again on that computer. The two units that then end ok complete the
// order, and the station ends by itself.
void LineTest::killedStationsClaimIsFreedWhenItStartsAgain()
{
    const QString held = "SELECT count(*) FROM morlank.claims WHERE order_name = 'K1' AND outcome IS NULL";
    StationBench bench;
    const QStringList arguments{"watch", "--order", "K1", "--port", bench.pattern(), "--db", station(), "--json"};
    Cli killed(arguments, dir.path());
    DeviceProtocol::Settings slow;
    slow.delayedAnswers = {{"ZEL#B", 30000}};
    bench.plug(1, slow);
    QVERIFY(QTest::qWaitFor([&] { return count(held) == 1; }, 20000));
    killed.signal(SIGKILL);
    QCOMPARE(killed.status(), -1);
    QTest::qWait(500);
    QCOMPARE(count(held), 1);
    bench.pull(1);
    Cli again(arguments, dir.path());
    QVERIFY(QTest::qWaitFor([&] { return count(held) == 0; }, 20000));
    QCOMPARE(count("SELECT count(*) FROM morlank.claims WHERE order_name = 'K1' AND outcome = 'abandoned'"), 1);
    // The order's last units end ok and no unit follows: the station ends
    // by itself, the order complete.
    bench.plug(2);
    bench.plug(3);
    QVERIFY2(again.status() == 0, again.output().right(1500));
    QVERIFY2(again.output().contains("order K1 complete: 2 of 2"), again.output().right(1500));
}

// Eight stations' claims for an order of 3, each inside an open transaction
// (as a reservation holds it) taken at the same moment, five times over:
// three claimed each time, never more.
void LineTest::claimsTakenAtOnceNeverExceedTheOrder()
{
    QCOMPARE(server.query("line", "INSERT INTO morlank.orders (name, release_name, revision, quantity) "
                                  "VALUES ('R3', 'batch', 1, 3)"),
             QString());
    for (int round = 0; round < 5; ++round) {
        std::atomic<int> claimed{0};
        std::vector<std::thread> racers;
        for (int racer = 0; racer < 8; ++racer) {
            racers.emplace_back([&, racer] {
                PgConnection db;
                QString error;
                if (!db.open(server.url("line", "station", stationPassword), error) || !db.begin())
                    return;
                claimed += db.exec("SELECT morlank.claim_unit('R3', $1, 'racer', $2, true)",
                                   {QUuid::createUuid().toString(QUuid::WithoutBraces), QString::number(racer)})
                               .value()
                           == "claimed";
                QThread::msleep(100);
                db.commit();
            });
        }
        for (std::thread &racer : racers)
            racer.join();
        QCOMPARE(claimed.load(), 3);
        QCOMPARE(count("SELECT count(*) FROM morlank.claims WHERE order_name = 'R3' AND outcome IS NULL"), 3);
        QCOMPARE(count("SELECT busy_units FROM morlank.orders WHERE name = 'R3'"), 3);
        server.query("line", "SELECT morlank.finish_claim(attempt_id, false) FROM morlank.claims"
                             " WHERE order_name = 'R3' AND outcome IS NULL");
        QCOMPARE(count("SELECT busy_units FROM morlank.orders WHERE name = 'R3'"), 0);
    }
    // A station silent past the claims' 120 s loses its claim; the unit it
    // was programming, ended ok after all, is counted as made.
    server.query("line", "UPDATE morlank.claims SET outcome = NULL, seen_at = now() - interval '1 hour'"
                         " WHERE attempt_id = (SELECT attempt_id FROM morlank.claims WHERE order_name = 'R3' LIMIT 1)");
    server.query("line", "UPDATE morlank.orders SET busy_units = 1 WHERE name = 'R3'");
    PgConnection db;
    QString error;
    QVERIFY2(db.open(server.url("line", "station", stationPassword), error), qPrintable(error));
    QCOMPARE(db.exec("SELECT morlank.claim_unit('R3', $1, 'racer', 'late', true)",
                     {QUuid::createUuid().toString(QUuid::WithoutBraces)})
                 .value(),
             QString("claimed"));
    server.query("line", "SELECT morlank.finish_claim(attempt_id, true) FROM morlank.claims"
                         " WHERE order_name = 'R3' AND outcome IS NOT NULL");
    QCOMPARE(server.query("line", "SELECT ok_units || ' ' || busy_units FROM morlank.orders WHERE name = 'R3'"),
             QString("1 1"));
}

QTEST_GUILESS_MAIN(LineTest)
#include "tst_line.moc"
