// The whole road on this machine, through the real controller and window against the test
// server: the offer, the download, staging, the install script and the installed copy. Each
// row is a server fault, a hostile package or an install that goes wrong; every one ends with
// its exact message (or completes), leaves the installed copy and everything outside the
// private directories as they were (or the previous copy in the Trash), and a retry against a
// healthy server then completes. The server expects each request the road should make, once,
// and fails the row on any other. Built with the macOS platform layer, the rows run the Mac's
// install script through the stand-ins of tools/macos-standins/ (see tests/CMakeLists.txt).
#include "support/bundles.h"
#include "support/controls.h"
#include "support/products.h"
#include "support/test_server.h"
#include "download/chunk_map.h"
#include "download/package_download.h"
#include "install/install_script.h"
#include "publish.h"
#include "platform/plist_value.h"
#include "system/transfer.h"
#include "ui/installer_controller.h"
#include "ui/progress_bar.h"
#include "ui/spinner.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QHostInfo>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "support/printing.h"

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::Answer;
using test::httpResponse;
// A zip entry: its name ("$ROOT" stands for the test's folder), st_mode as the archive records
// it, and its content (a link's target); content "zeros:N" stands for N zero bytes.
using ZipEntry = std::tuple<QString, int, QString>;
using Chain = test::TestServer::Chain;

#ifdef QUILLMERE_PLATFORM_MACOS
constexpr bool onMac = true;
#else
constexpr bool onMac = false;
#endif

const QString app = u"Quillmere Desktop.app"_s;
// The user's temporary folder, below the test's: its quotes and backslash must survive every
// quoting of the stage directory's path (the shell's, and on a Mac AppleScript's too).
const QString tmp = u"tmp it's \"q\" \\"_s;
const QString manifestPath = u"/updates/latest-mac.yml"_s, packagePath = u"/updates/Q-1.4.2-mac.zip"_s;

// The manifest: it names the package only, or lists `zip`'s size and digest in the package's
// entry of `files`, after a dmg's entry (whose digest is the first one in the text).
QByteArray manifest(const QByteArray &zip = {})
{
    if (zip.isEmpty())
        return "version: 1.4.2\n  - url: Q-1.4.2-mac.zip\n";
    return "version: 1.4.2\nfiles:\n  - url: Q-1.4.2.dmg\n    sha512: " + QByteArray(86, 'A') + "==\n    size: 99\n"
           "  - url: Q-1.4.2-mac.zip\n    sha512: " + QCryptographicHash::hash(zip, QCryptographicHash::Sha512).toBase64()
        + "\n    size: " + QByteArray::number(zip.size()) + "\n";
}

// A bundle's entries below `top`: its Info.plist, links inside it (a framework's, one through
// the other) and, with `executable`, a setuid program that records the path it was started
// from. Every entry belongs to user 4321.
QList<ZipEntry> bundle(const QString &identifier = u"com.quillmere.desktop"_s, bool executable = true,
                       const QString &top = app)
{
    const QString framework = top + u"/Contents/Frameworks/Q.framework/"_s;
    QList<ZipEntry> entries{
        {top + u"/Contents/Info.plist"_s, 0100644, QString::fromUtf8(test::xmlPlist("<dict><key>CFBundleIdentifier</key><string>"
            + identifier.toUtf8() + "</string><key>CFBundleShortVersionString</key><string>1.4.2</string></dict>"))},
        {top + u"/Contents/Resources/Current"_s, 0120777, u"../MacOS"_s},
        {framework + u"Versions/A/Resources/r"_s, 0100644, u"r"_s},
        {framework + u"Versions/Current"_s, 0120777, u"A"_s},
        {framework + u"Resources"_s, 0120777, u"Versions/Current/Resources"_s}};
    if (executable)
        entries.append({top + u"/Contents/MacOS/Quillmere Desktop"_s, 0104755, u"#!/bin/sh\necho \"$0\" > \"$QUILLMERE_TEST_STARTED\"\n"_s});
    return entries;
}

enum class Previous { None, NoFolder /* nor an install folder */, Installed, Running };
// The build takes signed packages only, and the package comes with a signature that is valid,
// missing, or made before the package was changed; the signature is what quillmere-publish
// wrote, and where it is valid the manifest too (the others list no digest, which would catch
// the change first).
enum class Signature { None, Valid, Missing, Tampered };

struct Row {
    const char *name;
    bool manifestFault = false;                          // else the package's answer is the faulty one
    Answer (*answer)(const QByteArray &body) = nullptr;  // made from the healthy body; a plain 200 by default
    Chain chain = Chain::Trusted;                        // the server's certificate for the attempt
    bool totalLimit = false;                             // the download may take 300 ms in all
    bool resumes = false;                                // the retry asks for the rest, and the server keeps ranges
    bool proxy = false;                                  // through the user's proxy, which asks for a password
    bool bypassed = false;                               // ... unless the server's name is in no_proxy
    QList<ZipEntry> package = bundle();                  // "$ROOT" in a name stands for the test's folder
    bool listed = false;                                 // the manifest lists the package's size and digest
    Signature signature = Signature::None;
    QString small = {};                                  // this folder (tmp, "Applications") is an 8 MiB tmpfs
    Previous previous = Previous::Installed;             // the copy of 1.3.0 at the install path
    bool dismissPrompt = false;                          // the password prompt is dismissed
    QByteArray killAt = {};  // install.sh kills itself (SIGKILL) at the command starting so; "+…": with the copy half made
    bool staged = false;                                 // refused after it was unpacked
    QString message = {};                                // the alert's words ('*': any text); empty: no alert
};

void PrintTo(const Row &row, std::ostream *os) { *os << row.name; }
const auto rowName = [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.name); };

// The words of each failure: the installer's, and Qt's (in the test's C locale).
const QString checkFailed = u"无法获取版本信息："_s, badManifest = u"版本信息格式不正确，请稍后重试。"_s;
const QString downloadFailed = u"下载失败："_s, packageMismatch = u"下载的文件与发布信息不符，请重试。"_s;
const QString unpackFailed = u"解压失败，安装包可能未下载完整。请重试。"_s, unsafe = u"安装包含有不安全的内容，已中止。"_s;
const QString noBundle = u"安装包里没有 Quillmere Desktop。"_s, mismatch = u"安装包的标识不匹配，已中止。"_s;
const QString badSignature = u"安装包的签名无效，已中止。"_s, installFailed = u"安装失败：*"_s;
const QString timedOut = timeoutDescription(), handshake = u"SSL handshake failed: "_s;

// What a modal alert showed before it was dismissed: its informative text as its label holds it and reads it.
struct SeenAlert { QString informativeText; Qt::TextFormat informativeFormat; };

class InstallRoad : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override
    {
        // The Trash the script uses is the one of $HOME; the started copy inherits the variable.
        for (const char *name : saved)
            savedValues << qgetenv(name);
        qputenv("HOME", QFile::encodeName(root.filePath(u"home"_s)));
        qunsetenv("XDG_DATA_HOME");
        qputenv("QUILLMERE_TEST_STARTED", QFile::encodeName(started));
        for (const QString &folder : {u"outside"_s, tmp, u"Applications"_s, trash})
            ASSERT_TRUE(QDir(root.path()).mkpath(folder));  // a Mac user's Trash is always there
    }
    void TearDown() override
    {
        for (qsizetype i = 0; i < savedValues.size(); ++i)
            savedValues[i].isNull() ? qunsetenv(saved[i]) : qputenv(saved[i], savedValues[i]);
        if (runningPid > 0)
            ::kill(runningPid, SIGKILL);
        if (mounted)
            (void)run(u"/bin/umount"_s, {*mounted});
    }
    std::unique_ptr<InstallerController> controller(const QByteArray &packageKey = {})
    {
        auto c = std::make_unique<InstallerController>(
            test::productFor(server.url(u"/updates/"_s, host), root.filePath(u"Applications"_s), packageKey));
        c->setTemporaryFolder(root.filePath(tmp));
        c->setCacheFolder(root.filePath(u"home/.cache/q"_s));
        c->setNetworkTimeout(1s);
        return c;
    }
    // Runs one step (`start`, by default a press of the primary button) and, when it `waits`,
    // until it has ended; returns what the modal alert it opened showed, then dismissed.
    static std::optional<SeenAlert> press(InstallerController &c, const std::function<void()> &start = {}, bool waits = true)
    {
        std::optional<SeenAlert> seen;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                // Qt's own name for the label; the controller relies on it as well.
                const auto *label = box->findChild<QLabel *>(u"qt_msgbox_informativelabel"_s);
                seen = SeenAlert{label ? label->text() : QString(), label ? label->textFormat() : Qt::AutoText};
                box->done(0);
            }
        });
        watch.start(10);
        start ? start() : test::control<QPushButton>(c, "actionButton")->click();
        EXPECT_TRUE(!waits || QTest::qWaitFor([&] { return !c.working(); }, 30000));
        return seen;
    }
    // A deflated zip made with Python's zipfile, which keeps names exactly as given; every
    // entry belongs to user and group 4321.
    QByteArray zipped(const QList<ZipEntry> &entries) const
    {
        QStringList arguments{u"-c"_s, uR"py(import io, struct, sys, zipfile
b = io.BytesIO()
with zipfile.ZipFile(b, 'w') as archive:
    for name, mode, data in zip(*[iter(sys.argv[1:])] * 3):
        entry = zipfile.ZipInfo(name)
        entry.create_system, entry.external_attr = 3, int(mode, 8) << 16
        entry.extra = struct.pack('<HHBBIBI', 0x7875, 11, 1, 4, 4321, 4, 4321)
        archive.writestr(entry, bytes(int(data[6:])) if data.startswith('zeros:') else data, zipfile.ZIP_DEFLATED)
sys.stdout.write(b.getvalue().hex()))py"_s};
        for (const auto &[name, mode, data] : entries)
            arguments << QString(name).replace(u"$ROOT"_s, root.path()) << QString::number(mode, 8) << data;
        const CommandResult zip = run(u"/usr/bin/python3"_s, arguments);
        EXPECT_EQ(zip.status, 0) << zip.output.toStdString();
        return QByteArray::fromHex(zip.output.toLatin1());
    }
    // The files quillmere-publish writes for `zip`, by name, signed with a key made for the test
    // (whose public key the build gets).
    QHash<QString, QByteArray> published(const QByteArray &zip)
    {
        const QString key = work.filePath(u"key.pem"_s), in = work.filePath(u"Q-1.4.2-mac.zip"_s), out = work.filePath(u"www"_s);
        QFile file(in);
        EXPECT_EQ(run(u"/usr/bin/openssl"_s, {u"genpkey"_s, u"-algorithm"_s, u"ed25519"_s, u"-out"_s, key}).status, 0);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(zip) == zip.size());
        file.close();
        EXPECT_EQ(publishPackage({in, out, key, u"com.quillmere.desktop"_s, QDateTime::currentDateTimeUtc()}).error, QString());
        publicKey = packagePublicKeyOf(key);
        QHash<QString, QByteArray> files;
        for (const QFileInfo &written : QDir(out).entryInfoList(QDir::Files))
            if (QFile f(written.filePath()); f.open(QIODevice::ReadOnly))
                files[written.fileName()] = f.readAll();
        return files;
    }
    // Writes `bytes` into the cache folder of controller() as `name`.
    bool cached(const QString &name, const QByteArray &bytes) const
    {
        QFile file(root.filePath(u"home/.cache/q/"_s + name));
        return QDir().mkpath(root.filePath(u"home/.cache/q"_s)) && file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }
    // Everything below the test's folder but the private directories, the install folder, the
    // Trash and the started copy's record, none of them followed through links.
    QStringList outside() const
    {
        static const QRegularExpression ours(u"^/("_s + QRegularExpression::escape(tmp) + u"/quillmere-|Applications/|started$|home/\\.local|home/\\.Trash/|home/\\.cache)"_s);
        QStringList found;
        QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            if (const QString path = it.next().mid(root.path().size()); !ours.match(path).hasMatch())
                found << path;
        }
        found.sort();
        return found;
    }
    // The versions in the Trash, each under a time-stamped name (on Linux with its info file).
    QStringList trashed() const
    {
        QStringList versions;
        for (const QString &name : QDir(trash).entryList(QDir::NoDotAndDotDot | QDir::AllEntries)) {
            EXPECT_TRUE(QRegularExpression(u"^Quillmere Desktop\\.\\d{14}\\.app$"_s).match(name).hasMatch()) << name.toStdString();
            EXPECT_TRUE(onMac || QFile::exists(trash + u"/../info/"_s + name + u".trashinfo"_s)) << name.toStdString();
            versions << plistValue(trash + u'/' + name, u"CFBundleShortVersionString"_s).value_or(u"?"_s);
        }
        return versions;
    }
    void expectCompleted(InstallerController &c, Previous previous)
    {
        EXPECT_EQ(test::textOf(c, "statusLabel"), u"安装完成"_s);
        EXPECT_EQ(test::textOf(c, "detailLabel"), u"Quillmere Desktop 1.4.2 已安装到「应用程序」并已启动。"_s);
        EXPECT_TRUE(test::control<ProgressBar>(c, "progress")->isHidden());
        EXPECT_EQ(plistValue(installPath, u"CFBundleIdentifier"_s), u"com.quillmere.desktop"_s);
        EXPECT_TRUE(QFileInfo(installPath + u"/Contents/Resources/Current"_s).isSymLink());
        // Nothing installed keeps the archive's owner or a set-id bit.
        QDirIterator it(installPath, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            struct stat info {};
            ASSERT_EQ(::lstat(QFile::encodeName(it.next()).constData(), &info), 0);
            EXPECT_EQ(info.st_uid, ::geteuid()) << it.filePath().toStdString();
            EXPECT_EQ(info.st_mode & (S_ISUID | S_ISGID), 0u) << it.filePath().toStdString();
        }
        // The previous copy is in the user's Trash, and stopped if it was running.
        EXPECT_EQ(trashed().contains(u"1.3.0"_s), previous >= Previous::Installed);
        QFile stat(u"/proc/%1/stat"_s.arg(runningPid));  // a zombie nobody has reaped has stopped
        EXPECT_FALSE(previous == Previous::Running && stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z "));
        // The new copy was started, from the install path.
        EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo(started).size() > 0; }, 5000));
        QFile record(started);
        EXPECT_TRUE(record.open(QIODevice::ReadOnly));
        EXPECT_EQ(record.readAll().trimmed(), QFile::encodeName(installPath + u"/Contents/MacOS/Quillmere Desktop"_s));
        QSignalSpy quit(&c, &InstallerController::terminateRequested);
        test::control<QPushButton>(c, "actionButton")->click();
        EXPECT_EQ(quit.count(), 1);
    }

    static constexpr const char *saved[] = {"HOME", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY",
                                            "QUILLMERE_STANDIN_PROMPT", "BASH_ENV", "QUILLMERE_KILL_AT"};
    QList<QByteArray> savedValues;
    QTemporaryDir root, work;
    QString installPath = root.filePath(u"Applications/"_s + app);
    QString started = root.filePath(u"started"_s);
    QString trash = root.filePath(onMac ? u"home/.Trash"_s : u"home/.local/share/Trash/files"_s);
    std::optional<QString> mounted;
    int runningPid = 0;
    QByteArray publicKey;
    QString host = u"127.0.0.1"_s;  // the server's name in the product's URLs
    test::TestServer server;
};

TEST_P(InstallRoad, EndsAsItShouldAndARetryCompletes)
{
    const Row &row = GetParam();
    if (!row.small.isEmpty()) {
        const CommandResult mount = run(u"/bin/mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=8m,mode=0700"_s, u"tmpfs"_s, root.filePath(row.small)});
        if (mount.status != 0)
            GTEST_SKIP() << "cannot mount a small tmpfs here: " << mount.output.toStdString();
        mounted = root.filePath(row.small);
    }
    // Debian's tinyproxy as the user's HTTPS proxy: it asks for a password and logs each CONNECT.
    // Qt never proxies a loopback address or "localhost": the server goes by another name of
    // this machine that resolves to loopback only.
    QProcess proxy;  // stopped when it goes
    if (row.proxy) {
        host = QHostInfo::localHostName();
        const QList<QHostAddress> addresses = QHostInfo::fromName(host).addresses();
        if (host == u"localhost"_s || addresses.isEmpty() || !std::all_of(addresses.cbegin(), addresses.cend(), std::mem_fn(&QHostAddress::isLoopback)))
            GTEST_SKIP() << "no name of this machine but localhost resolves to loopback only";
        // A free port below the range the system takes connections' own ports from (the check
        // below could otherwise connect a socket to itself and hold the port).
        quint16 port = 0;
        for (QTcpServer probe; !port || !probe.listen(QHostAddress::LocalHost, port);)
            port = quint16(QRandomGenerator::global()->bounded(20000, 32000));
        ASSERT_EQ(writeInstallScript(work.filePath(u"tinyproxy.conf"_s), u"Port %1\nListen 127.0.0.1\nLogLevel Connect\nLogFile \"%2\"\nBasicAuth quill s3cret\n"_s
                                                                            .arg(port).arg(work.filePath(u"tinyproxy.log"_s))), std::nullopt);
        proxy.start(u"tinyproxy"_s, {u"-d"_s, u"-c"_s, work.filePath(u"tinyproxy.conf"_s)});
        ASSERT_TRUE(proxy.waitForStarted(5000) && QTest::qWaitFor([&] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            return socket.waitForConnected(100);
        }, 5000)) << proxy.readAll().toStdString();
        for (const char *name : saved)
            if (qstrcmp(name, "HOME") != 0)
                qunsetenv(name);
        qputenv("https_proxy", "http://quill:s3cret@127.0.0.1:" + QByteArray::number(port));
        if (row.bypassed)
            qputenv("no_proxy", "example.org," + host.toUtf8());
    }
    const QStringList before = outside();
    // The copy of 1.3.0 at the install path; a running one has an executable, started here
    // (its command line holds the executable's path, as pkill looks for it).
    ASSERT_TRUE(row.previous != Previous::NoFolder || QDir(root.filePath(u"Applications"_s)).removeRecursively());
    ASSERT_TRUE(row.previous < Previous::Installed
                || test::writeBundle(installPath, test::stringPlist("CFBundleShortVersionString", u"1.3.0"_s)));
    if (row.previous == Previous::Running) {
        const QString executable = installPath + u"/Contents/MacOS/Quillmere Desktop"_s;
        qint64 pid = 0;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(executable).path()));
        ASSERT_EQ(writeInstallScript(executable, u"#!/bin/bash\nexec -a \"$0\" /bin/sleep 60\n"_s), std::nullopt);
        ASSERT_TRUE(QProcess::startDetached(executable, {}, {}, &pid));
        runningPid = static_cast<int>(pid);
    }
    const QHash<QString, QByteArray> files = row.signature == Signature::None ? QHash<QString, QByteArray>() : published(zipped(row.package));
    const QByteArray signature = files.value(u"Q-1.4.2-mac.zip.sig"_s);
    const auto c = controller(publicKey);
    if (row.totalLimit)
        c->setDownloadTimeLimit(300ms);
    if (!row.killAt.isEmpty()) {
        // Through the file that bash reads before a script (BASH_ENV).
        ASSERT_EQ(writeInstallScript(work.filePath(u"kill.sh"_s), uR"sh(if [[ $0 == */install.sh ]]; then
  trap 'if [[ $BASH_COMMAND == "${QUILLMERE_KILL_AT#+}"* ]]; then
    if [[ $QUILLMERE_KILL_AT == +* ]]; then /bin/mkdir -p "$APP/Contents" && /bin/cp "$STAGED/Contents/Info.plist" "$APP/Contents/"; fi
    /bin/kill -KILL $$
  fi' DEBUG
fi
)sh"_s), std::nullopt);
        qputenv("BASH_ENV", QFile::encodeName(work.filePath(u"kill.sh"_s)));
        qputenv("QUILLMERE_KILL_AT", row.killAt);
    }
    if (row.dismissPrompt && onMac) {
        qputenv("QUILLMERE_STANDIN_PROMPT", "dismiss");
    } else if (row.dismissPrompt) {
        // Answers as pkexec does when its prompt is dismissed.
        const QString elevator = work.filePath(u"pkexec"_s);
        ASSERT_EQ(writeInstallScript(elevator, u"#!/bin/sh\necho 'Error executing command as another user: Request dismissed' >&2\nexit 126\n"_s), std::nullopt);
        c->setElevator({elevator, true});
    }
    // Only the faulty answer's request, where a handshake can be made.
    const auto fault = [&](const QString &path, const QByteArray &body) {
        server.setChain(row.chain);
        if (row.chain == Chain::Trusted)
            server.expectOnce(path, row.answer ? row.answer(body) : Answer{httpResponse(200, body)});
    };
    // Each request of the road, once; after a failed check the manifest first.
    const auto healthy = [&](bool manifestToo) {
        server.setChain(Chain::Trusted);
        const QByteArray zip = zipped(bundle());
        if (manifestToo)
            server.expectOnce(manifestPath, {httpResponse(200, manifest(zip))});
        row.resumes ? server.expectOnce(packagePath, test::rangedFile(zip, "\"v1\"")) : server.expectOnce(packagePath, {httpResponse(200, zip)});
        if (row.signature != Signature::None)
            server.expectOnce(packagePath + u".sig"_s, {httpResponse(200, signature)});
    };
    if (row.manifestFault)
        fault(manifestPath, manifest());
    else
        server.expectOnce(manifestPath, {httpResponse(200, row.signature == Signature::Valid ? files.value(u"latest-mac.yml"_s)
                                                           : row.listed ? manifest(zipped(bundle())) : manifest())});
    // The button does nothing while the check runs (else a second request).
    std::optional<SeenAlert> alert = press(*c, [&] { c->fetchMetadata(); c->primaryAction(); });
    // The manifest is never taken from a cache.
    EXPECT_TRUE(server.requests().isEmpty() || server.requests().first().header("Cache-Control") == "no-cache");
    if (!row.manifestFault) {
        ASSERT_FALSE(alert) << alert->informativeText.toStdString();
        EXPECT_EQ(test::textOf(*c, "statusLabel"), row.previous >= Previous::Installed ? u"可以更新：1.3.0 → 1.4.2"_s : u"最新版本 1.4.2"_s);
        QByteArray package = row.signature == Signature::None ? zipped(row.package) : files.value(u"Q-1.4.2-mac.zip"_s);
        if (row.signature != Signature::None)
            server.expectOnce(packagePath + u".sig"_s, {row.signature == Signature::Missing ? httpResponse(404, "Not here\n") : httpResponse(200, signature)});
        fault(packagePath, row.signature == Signature::Tampered ? package + '\0' : package);
        alert = press(*c);
    } else if (!alert) {
        healthy(false);
        alert = press(*c);
    }

    auto *button = test::control<QPushButton>(*c, "actionButton");
    const bool barShown = !test::control<ProgressBar>(*c, "progress")->isHidden();
    if (row.message.isEmpty() && !row.dismissPrompt) {
        EXPECT_FALSE(alert) << alert->informativeText.toStdString();
        expectCompleted(*c, row.previous);
        EXPECT_EQ(outside(), before);
        // Both the manifest and the package came through the proxy, or neither did. (Qt sends
        // the password only once the proxy has asked for it: two tunnels for each request.)
        QFile log(work.filePath(u"tinyproxy.log"_s));
        EXPECT_EQ(log.open(QIODevice::ReadOnly) ? log.readAll().count(": CONNECT " + host.toUtf8() + ':' + QByteArray::number(server.url({}).port()) + ' ') : 0, row.proxy && !row.bypassed ? 4 : 0);
        return;
    }
    if (row.dismissPrompt) {
        EXPECT_FALSE(alert);
        EXPECT_EQ(test::textOf(*c, "statusLabel"), u"已取消安装"_s);
        EXPECT_EQ(test::textOf(*c, "detailLabel"), u"没有做任何更改。"_s);
        EXPECT_FALSE(barShown);
        c->setElevator({});
        qunsetenv("QUILLMERE_STANDIN_PROMPT");
    } else {
        ASSERT_TRUE(alert);
        // The message with its '*' standing for any text.
        const QStringList parts = QString(row.message).replace(u"$ROOT"_s, root.path()).split(u'*');
        const QString &text = alert->informativeText;
        EXPECT_TRUE(parts.size() > 1 ? text.startsWith(parts.first()) && text.endsWith(parts.last()) : text == parts.first()) << text.toStdString();
        EXPECT_EQ(alert->informativeFormat, Qt::PlainText);  // a tool's words never become links
        EXPECT_EQ(test::textOf(*c, "statusLabel"), u"安装未完成"_s);
        EXPECT_EQ(test::textOf(*c, "detailLabel"), alert->informativeText);
        EXPECT_EQ(button->text(), u"重试"_s);
        // A failed check or download hides the bar; a failure after the download leaves it full.
        EXPECT_EQ(barShown, !row.message.startsWith(checkFailed) && row.message != badManifest && !row.message.startsWith(downloadFailed));
        // A package unlike its entry drops the release: the retry asks the server again.
        EXPECT_EQ(c->currentRelease().has_value(), !row.manifestFault && row.message != packageMismatch);
    }
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(test::control<Spinner>(*c, "spinner")->isAnimating());
    EXPECT_EQ(outside(), before);
    for (const QFileInfo &own : QDir(root.filePath(tmp)).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
        EXPECT_EQ(own.permissions() & 0x0077, 0) << own.fileName().toStdString();
    // Refused before anything was unpacked, or what was unpacked is gone.
    if (!row.staged && QStringList{unsafe, badSignature, unpackFailed, packageMismatch}.contains(row.message)) {
        EXPECT_EQ(QDir(root.filePath(tmp)).entryList({u"quillmere-stage-*"_s}, QDir::AllEntries), QStringList());
    }
    if (!row.killAt.isEmpty()) {
        // Wherever it was killed, the previous copy is at the install path or waits in the Trash.
        EXPECT_TRUE(plistValue(installPath, u"CFBundleShortVersionString"_s) == u"1.3.0"_s || trashed().contains(u"1.3.0"_s));
        qunsetenv("BASH_ENV");
    } else if (!row.small.isEmpty() || !row.message.startsWith(u"安装失败："_s)) {
        // The installed copy was not touched, or was put back after a failed copy. (A copy that
        // cannot start is already in place.)
        EXPECT_EQ(plistValue(installPath, u"CFBundleShortVersionString"_s), row.previous >= Previous::Installed ? std::optional(u"1.3.0"_s) : std::nullopt);
        EXPECT_EQ(trashed(), QStringList());
        EXPECT_FALSE(QFile::exists(started));
    }

    // A retry against a healthy server completes; after a failed check it first offers again.
    const bool checksAgain = row.manifestFault || row.message == packageMismatch;
    healthy(checksAgain);
    EXPECT_FALSE(press(*c));
    EXPECT_TRUE(!row.resumes || server.requests().last().header("Range").startsWith("bytes="));
    if (checksAgain) {
        EXPECT_EQ(test::textOf(*c, "statusLabel"), u"可以更新：1.3.0 → 1.4.2"_s);
        EXPECT_FALSE(press(*c));
    }
    expectCompleted(*c, row.previous);
}

// Faulty answers, made from the healthy body.
// All but the last 20 bytes, then `end`.
Answer partWay(const QByteArray &bytes, Answer::End end) { return {bytes, end, 0ms, bytes.size() - 20}; }
Answer stalled(const QByteArray &body) { return partWay(httpResponse(200, body), Answer::End::Stall); }
Answer resetButResumable(const QByteArray &body) { return partWay(httpResponse(200, body, "ETag: \"v1\"\r\n"), Answer::End::Reset); }

INSTANTIATE_TEST_SUITE_P(ServerFaults, InstallRoad, ::testing::Values(
    Row{.name = "manifestStalled", .manifestFault = true, .answer = stalled, .message = checkFailed + timedOut},
    Row{.name = "manifestUntrusted", .manifestFault = true, .chain = Chain::Untrusted,
        .message = checkFailed + handshake + u"The issuer certificate of a locally looked up certificate could not be found"_s},
    // An answer with an error status is read like any other: text that is not UTF-8 is no
    // manifest, and a manifest of several megabytes is one.
    Row{.name = "manifest404NotUtf8", .manifestFault = true, .answer = [](const QByteArray &) {
        return Answer{httpResponse(404, "version: 1.4.2\n  - url: caf\xe9.zip\n")}; }, .message = badManifest},
    Row{.name = "manifestOfSeveralMegabytesBehind500", .manifestFault = true, .answer = [](const QByteArray &body) {
        return Answer{httpResponse(500, body + QByteArray(4 << 20, '#').replace(QByteArray(64, '#'), QByteArray(63, '#') + '\n'))}; }},
    Row{.name = "packageStalled", .answer = stalled, .message = downloadFailed + timedOut},
    Row{.name = "packageTricklesPastTheTotalLimit", .answer = [](const QByteArray &body) {
        return Answer{httpResponse(200, body), Answer::End::Close, 0ms, -1, 64, 100ms}; }, .totalLimit = true, .message = downloadFailed + timedOut},
    Row{.name = "packageForAnotherHost", .chain = Chain::OtherHost,
        .message = downloadFailed + handshake + u"The host name did not match any of the valid hosts for this certificate"_s},
    Row{.name = "packageRedirectedToHttp", .answer = [](const QByteArray &) {
        return Answer{httpResponse(302, "", "Location: http://127.0.0.1:9/updates/x\r\n")}; }, .message = downloadFailed + u"Insecure redirect"_s},
    Row{.name = "packageResetThenResumed", .answer = resetButResumable, .resumes = true, .message = downloadFailed + u"Connection closed"_s},
    // Checked against its own entry, not against the first digest in the text; altered, the
    // same size, and sent without a length.
    Row{.name = "packageAltered", .answer = [](const QByteArray &body) {
        return Answer{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + QByteArray(body).replace("Info.plist", "Info.plisT")}; },
        .listed = true, .message = packageMismatch},
    Row{.name = "throughTheProxyWithAPassword", .proxy = true},
    Row{.name = "proxyBypassedByNoProxy", .proxy = true, .bypassed = true}), rowName);

INSTANTIATE_TEST_SUITE_P(HostilePackages, InstallRoad, ::testing::Values(
    // Behind a 404 (which is no transfer failure), a tar whose one entry is a hard link to a
    // file outside: the package is read as a zip only.
    Row{.name = "hardLinkOutsideBehind404", .answer = [](const QByteArray &) {
        const CommandResult tar = run(u"/usr/bin/python3"_s, {u"-c"_s, u"import io, sys, tarfile\nb = io.BytesIO()\nwith tarfile.open(fileobj=b, mode='w') as t:\n"
            "    e = tarfile.TarInfo('x'); e.type = tarfile.LNKTYPE; e.linkname = '../../outside/x'; t.addfile(e)\nprint(b.getvalue().hex())"_s});
        return Answer{httpResponse(404, QByteArray::fromHex(tar.output.toLatin1()))}; }, .message = unpackFailed},
    Row{.name = "parentEntry", .package = bundle() << ZipEntry{u"../escape"_s, 0100644, u"x"_s}, .message = unsafe},
    Row{.name = "absoluteEntry", .package = bundle() << ZipEntry{u"$ROOT/outside/absolute"_s, 0100644, u"x"_s}, .message = unsafe},
    Row{.name = "writeThroughALink", .package = bundle() << ZipEntry{u"link"_s, 0120777, u"decoy"_s} << ZipEntry{u"link/x"_s, 0100644, u"x"_s}, .message = unsafe},
    Row{.name = "deviceFile", .package = bundle() << ZipEntry{u"disk"_s, 060666, u""_s}, .message = unsafe},
    // A link that is harmless by itself lets the next one leave: "here/.." is the stage's parent.
    Row{.name = "linkThroughALink", .package = bundle() << ZipEntry{u"here"_s, 0120777, u"."_s} << ZipEntry{u"out"_s, 0120777, u"here/../x"_s}, .message = unsafe},
    // It could point at the installed copy itself.
    Row{.name = "linkNamedLikeTheBundle", .package = {{app, 0120777, u"/Applications/"_s + app}}, .message = unsafe},
    // This stays inside the stage directory, so only the bundle's own check sees it.
    Row{.name = "executableLinkedOutside", .package = bundle(u"com.quillmere.desktop"_s, false)
        << ZipEntry{app + u"/Contents/MacOS/Quillmere Desktop"_s, 0120777, u"../../../decoy/run"_s} << ZipEntry{u"decoy/run"_s, 0100755, u"#!/bin/sh\n"_s},
        .staged = true, .message = unsafe},
    Row{.name = "truncatedZip", .answer = [](const QByteArray &zip) { return Answer{httpResponse(200, zip.first(200))}; }, .message = unpackFailed},
    Row{.name = "nestedBundle", .package = bundle(u"com.quillmere.desktop"_s, true, u"x/"_s + app), .message = noBundle},
    Row{.name = "identifierInAnotherCase", .package = bundle(u"com.Quillmere.desktop"_s), .message = mismatch},
    Row{.name = "expandsBeyondTheDisk", .package = bundle() << ZipEntry{u"filler"_s, 0100644, u"zeros:67108864"_s}, .small = tmp, .message = unpackFailed},
    Row{.name = "promptDismissed", .dismissPrompt = true},
    Row{.name = "signedInstalls", .signature = Signature::Valid},
    Row{.name = "signatureMissing", .signature = Signature::Missing, .message = badSignature},
    Row{.name = "changedAfterSigning", .signature = Signature::Tampered, .message = badSignature},
    // The copy is in place, but it cannot be started: the failed state.
    Row{.name = "noExecutable", .package = bundle(u"com.quillmere.desktop"_s, false),
        .message = onMac ? u"安装失败：0:*: execution error: The application $ROOT/Applications/Quillmere Desktop.app cannot be opened because its executable is missing. (1)"_s
                         : u"安装失败：无法启动：$ROOT/Applications/Quillmere Desktop.app/Contents/MacOS/Quillmere Desktop 不存在或不可执行。"_s}), rowName);

const QList<ZipEntry> bigBundle = bundle() << ZipEntry{app + u"/Contents/filler"_s, 0100644, u"zeros:16777216"_s};

INSTANTIATE_TEST_SUITE_P(Installs, InstallRoad, ::testing::Values(
    Row{.name = "freshInstallIntoAMissingFolder", .previous = Previous::NoFolder},
    Row{.name = "updateOverARunningCopy", .previous = Previous::Running},
    // The copy runs out of space half-way: the previous copy comes back from the Trash, and
    // without one the half-made copy goes.
    Row{.name = "copyFails", .package = bigBundle, .small = u"Applications"_s, .message = installFailed},
    Row{.name = "copyFailsOnFreshInstall", .package = bigBundle, .small = u"Applications"_s, .previous = Previous::None, .message = installFailed},
    Row{.name = "killedBeforeTheMove", .killAt = "/bin/mv ", .message = installFailed},
    Row{.name = "killedAfterTheMove", .killAt = onMac ? "/usr/bin/ditto" : "/bin/cp -a", .message = installFailed},
    Row{.name = "killedDuringTheCopy", .killAt = onMac ? "+/usr/bin/ditto" : "+/bin/cp -a", .message = installFailed},
    Row{.name = "killedAfterTheCopy", .killAt = onMac ? "/usr/bin/xattr" : "[ ! -f", .message = installFailed}), rowName);

// Cancelled half-way, the application ends without an alert; the next run continues the partial
// file with a range, or, when what the cache kept is not what it was, silently fetches it all.
TEST_F(InstallRoad, CancelledDownloadIsContinuedByTheNextRun)
{
    const QByteArray zip = zipped(bundle() << ZipEntry{u"noise"_s, 0100644, QString::fromLatin1(QByteArray(60000, 'n'))});
    for (const bool corrupted : {false, true}) {
        QFile::remove(root.filePath(u"home/.cache/q/base.zip"_s)); // no delta: the package installed before goes
        // A partial file of another package, which goes when this one's download starts.
        ASSERT_TRUE(cached(partialFileName(server.url(u"/updates/Q-1.4.1-mac.zip"_s), "\"v0\""), "PK"));
        auto c = controller();
        server.expectOnce(manifestPath, {httpResponse(200, manifest(zip))});
        ASSERT_FALSE(press(*c, [&] { c->fetchMetadata(); }));
        const QByteArray answer = httpResponse(200, zip, "ETag: \"v1\"\r\n");
        server.expectOnce(packagePath, {answer, Answer::End::Stall, 0ms, answer.size() - zip.size() / 2});
        QSignalSpy quit(c.get(), &InstallerController::terminateRequested);
        test::control<QPushButton>(*c, "actionButton")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return test::control<ProgressBar>(*c, "progress")->percentage() > 0; }, 10000));
        // Longer than the idle limit: a transfer left running would have failed by now.
        EXPECT_FALSE(press(*c, [&] { test::control<QPushButton>(*c, "cancelButton")->click(); QTest::qWait(1300); }, false));
        EXPECT_EQ(quit.count(), 1);
        EXPECT_FALSE(c->placedPackage());
        c.reset();
        const QStringList kept = QDir(root.filePath(u"home/.cache/q"_s)).entryList({u"partial-*"_s});
        ASSERT_EQ(kept.size(), 1);
        QFile partial(root.filePath(u"home/.cache/q/"_s + kept.first()));
        ASSERT_TRUE(!corrupted || (partial.open(QIODevice::ReadWrite) && partial.write("x") == 1));
        const qint64 size = partial.size();
        partial.close();
        c = controller();
        server.expectOnce(manifestPath, {httpResponse(200, manifest(zip))});
        server.expectOnce(packagePath, test::rangedFile(zip, "\"v1\""));
        if (corrupted)
            server.expectOnce(packagePath, {httpResponse(200, zip)});
        ASSERT_FALSE(press(*c, [&] { c->fetchMetadata(); }));
        EXPECT_FALSE(press(*c));
        EXPECT_EQ(server.requests().at(server.requests().size() - (corrupted ? 2 : 1)).header("Range"), "bytes=" + QByteArray::number(size) + '-');
        expectCompleted(*c, Previous::None);
        ASSERT_TRUE(QFile::remove(started));
    }
}

// An update with the previous package cached: fetched as the chunks it lacks when all goes well,
// and in every other case as one whole download, without a word to the user.
TEST_F(InstallRoad, DeltaUpdateOrOneFullDownload)
{
    enum Fault { None, NoMap, BadMap, RangeIgnored, AssembledMismatch, CorruptBase };
    const auto noise = [](quint32 seed) {
        QByteArray text(100000, Qt::Uninitialized);
        for (QRandomGenerator random(seed); char &c : text)
            c = char('a' + random.bounded(26));
        return QString::fromLatin1(text);
    };
    // Two files change, one between them does not: two ranges.
    const auto version = [&](quint32 changed) {
        return zipped(bundle() << ZipEntry{u"a"_s, 0100644, noise(changed)} << ZipEntry{u"b"_s, 0100644, noise(1)} << ZipEntry{u"c"_s, 0100644, noise(changed + 1)});
    };
    const QByteArray v1 = version(2), v2 = version(4);
    ASSERT_TRUE(cached(u"v2"_s, v2));
    const QByteArray map = writeChunkMap({chunkParameters, v2.size(), *chunkFile(root.filePath(u"home/.cache/q/v2"_s), chunkParameters)});
    for (const Fault fault : {None, NoMap, BadMap, RangeIgnored, AssembledMismatch, CorruptBase}) {
        SCOPED_TRACE(fault);
        ASSERT_TRUE(cached(u"base.zip"_s, fault == CorruptBase ? QByteArray(v1).replace('a', 'c') : v1));
        const auto c = controller();
        server.expectOnce(manifestPath, {httpResponse(200, manifest(v2))});
        ASSERT_FALSE(press(*c, [&] { c->fetchMetadata(); }));
        server.expectOnce(packagePath + u".chunks"_s, {fault == NoMap ? httpResponse(404, "Not here\n") : httpResponse(200, fault == BadMap ? map.first(40) : map)});
        qint64 fetched = 0, wholeAnswers = 0, ranges = 0;
        server.respond(packagePath, [&](const test::Request &request) {
            const QList<QByteArray> range = request.header("Range").mid(6).split('-');
            if (range.size() != 2 || fault == RangeIgnored)
                return wholeAnswers += range.size() != 2, ranges += range.size() == 2, Answer{httpResponse(200, v2)};
            const qint64 from = range[0].toLongLong(), length = range[1].toLongLong() - from + 1;
            fetched += length, ++ranges;
            return Answer{httpResponse(206, (fault == AssembledMismatch ? v1 : v2).mid(from, length),
                                       "Content-Range: bytes " + request.header("Range").mid(6) + '/' + QByteArray::number(v2.size()) + "\r\n")};
        });
        EXPECT_FALSE(press(*c));
        EXPECT_EQ(wholeAnswers, fault == None || fault == CorruptBase ? 0 : 1);
        EXPECT_EQ(ranges, fault == None ? 2 : fault == RangeIgnored ? 1 : ranges); // a 200 ends the delta at once
        EXPECT_LT(fetched, fault == None ? v2.size() * 3 / 4 : v2.size() + 1); // the file that stayed is not fetched
        expectCompleted(*c, Previous::None);
        ASSERT_TRUE(QFile::remove(started));
    }
}

}  // namespace
}  // namespace quillmere
