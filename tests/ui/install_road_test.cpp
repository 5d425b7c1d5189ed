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
#include "platform/machine.h"
#include "publish.h"
#include "platform/plist_value.h"
#include "system/transfer.h"
#include "ui/installer_controller.h"
#include "ui/progress_bar.h"
#include "ui/spinner.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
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

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::Answer;
using test::httpResponse;
using test::ZipEntry;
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
const QString manifestPath = u"/updates/latest-mac.yml"_s, packagePath = u"/updates/Quillmere-Desktop-1.4.2-arm64-mac.zip"_s;
const QString packageName = packagePath.section(u'/', -1);

// The manifest: it names the package only, or lists `zip`'s size and digest in the package's
// entry of `files`, after a dmg's entry (whose digest is the first one in the text).
QByteArray manifest(const QByteArray &zip = {})
{
    if (zip.isEmpty())
        return "version: 1.4.2\n  - url: Quillmere-Desktop-1.4.2-arm64-mac.zip\n";
    return "version: 1.4.2\nfiles:\n  - url: Q-1.4.2.dmg\n    sha512: " + QByteArray(86, 'A') + "==\n    size: 99\n"
           "  - url: Quillmere-Desktop-1.4.2-arm64-mac.zip\n    sha512: " + QCryptographicHash::hash(zip, QCryptographicHash::Sha512).toBase64()
        + "\n    size: " + QByteArray::number(zip.size()) + "\n";
}

// `start`, then line feeds that go on far past any bound (64 MiB), with no length announced.
Answer endless(const QByteArray &start, int status = 200)
{
    return {.bytes = "HTTP/1.1 " + QByteArray::number(status) + " Test\r\nConnection: close\r\n\r\n" + start,
            .end = Answer::End::Stall, .padding = 64 << 20};
}

// A bundle's entries below `top`: its Info.plist (with `version`, unless empty), links inside
// it (a framework's, one through the other), a file anyone may write and, with `executable`, a
// setuid program that records the path it was started from, its user and its process in
// $HOME/started, and keeps running (with the output it was given). Every entry belongs to user
// 4321.
QList<ZipEntry> bundle(const QString &identifier = u"com.quillmere.desktop"_s, bool executable = true,
                       const QString &top = app, const QString &version = u"1.4.2"_s)
{
    const QString framework = top + u"/Contents/Frameworks/Q.framework/"_s;
    const QString versionKey = version.isEmpty() ? QString() : u"<key>CFBundleShortVersionString</key><string>"_s + version + u"</string>"_s;
    QList<ZipEntry> entries{
        {top + u"/Contents/Info.plist"_s, 0100644, QString::fromUtf8(test::xmlPlist(
            "<dict><key>CFBundleIdentifier</key><string>" + identifier.toUtf8() + "</string>" + versionKey.toUtf8() + "</dict>"))},
        {top + u"/Contents/Resources/Current"_s, 0120777, u"../MacOS"_s},
        {framework + u"Versions/A/Resources/r"_s, 0100666, u"r"_s},
        {framework + u"Versions/Current"_s, 0120777, u"A"_s},
        {framework + u"Resources"_s, 0120777, u"Versions/Current/Resources"_s}};
    if (executable)
        entries.append({top + u"/Contents/MacOS/Quillmere Desktop"_s, 0104755, u"#!/bin/bash\necho \"$0 $(/usr/bin/id -u) $$\" > \"$HOME/started\"\nexec -a \"$0\" /bin/sleep 60\n"_s});
    return entries;
}

enum class Previous { None, NoFolder /* nor an install folder */, Installed, Running };
// What a process of the installing user (or, for OtherUsersCopy, of nobody) does meanwhile: it
// rewrites what it can reach in the user's temporary folder while the password prompt waits,
// sparing the package or replacing it with its own; sets BASH_ENV and a PATH of its own
// programs for the installer; or runs a program from the install path.
enum class Attack { None, RewritesTheStage, ReplacesThePackage, HostileEnvironment, OtherUsersCopy };
// The build takes signed packages only, and the package comes with a signature that is valid,
// missing, made before the package was changed, or valid and followed by endless line feeds;
// the signature is what quillmere-publish wrote, and where it is valid the manifest too (the
// others list no digest, which would catch the change first).
enum class Signature { None, Valid, Missing, Tampered, Endless };

struct Row {
    const char *name;
    bool manifestFault = false;                          // else the package's answer is the faulty one
    Answer (*answer)(const QByteArray &body) = nullptr;  // made from the healthy body; a plain 200 by default
    Chain chain = Chain::Trusted;                        // the server's certificate for the attempt
    bool totalLimit = false;                             // the download may take 300 ms in all
    bool resumes = false;                                // the retry asks for the rest, and the server keeps ranges
    bool proxy = false;                                  // through the user's proxy, which asks for a password
    bool bypassed = false;                               // ... unless the server's name is in no_proxy
    QList<ZipEntry> package = bundle();
    bool listed = false;                                 // the manifest lists the package's size and digest
    Signature signature = Signature::None;
    QString small = {};                                  // this folder (tmp, "Applications") is an 8 MiB tmpfs
    Previous previous = Previous::Installed;             // the copy of 1.3.0 at the install path
    bool dismissPrompt = false;                          // the password prompt is dismissed
    QByteArray killAt = {};  // the script kills itself (SIGKILL) at the command starting so; "+…": with the copy half made
    bool asUser = false;     // the installer runs as the user daemon; the install folder is root's ...
    bool userFolder = false; // ... unless the user's own (on Linux: no password asked)
    Attack attack = Attack::None;
    bool staged = false;                                 // refused after it was unpacked
    bool bounded = false;                                // cut off at its bound: within a second of the press
    QString message = {};                                // the alert's words ('*': any text); empty: no alert
};

void PrintTo(const Row &row, std::ostream *os) { *os << row.name; }
const auto rowName = [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.name); };

// The words of each failure: the installer's, and Qt's (in the test's C locale).
const QString checkFailed = u"无法获取版本信息："_s, badManifest = u"版本信息格式不正确，请稍后重试。"_s;
const QString downloadFailed = u"下载失败："_s, packageMismatch = u"下载的文件与发布信息不符，请重试。"_s;
const QString unpackFailed = u"解压失败，安装包可能未下载完整。请重试。"_s, unsafe = u"安装包含有不安全的内容，已中止。"_s;
const QString noBundle = u"安装包里没有 Quillmere Desktop。"_s, mismatch = u"安装包的标识不匹配，已中止。"_s;
const QString badSignature = u"安装包的签名无效，已中止。"_s, installFailed = u"安装失败：*"_s, cannotRun = u"此版本无法在这台 Mac 上运行，已中止。"_s;
const QString otherVersion = u"安装包的版本与发布信息不符，已中止。"_s;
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
        for (const QString &folder : {u"outside"_s, tmp, u"Applications"_s, trash})
            ASSERT_TRUE(QDir(root.path()).mkpath(folder));  // a Mac user's Trash is always there
        // The stand-ins' way to root: setpriv, set-uid, in a folder of the user's.
        const QByteArray rootHelper = QFile::encodeName(work.filePath(u"root"_s));
        const passwd *daemon = ::getpwnam("daemon");
        if (::geteuid() != 0 || !daemon)
            return;
        userId = daemon->pw_uid;
        groupId = daemon->pw_gid;
        ASSERT_TRUE(QFile::copy(u"/usr/bin/setpriv"_s, work.filePath(u"root"_s)) && ::chmod(rootHelper, 04755) == 0
                    && ::chown(QFile::encodeName(work.path()), userId, groupId) == 0);
        qputenv("QUILLMERE_STANDIN_ROOT", rootHelper);
    }
    void TearDown() override
    {
        for (qsizetype i = 0; i < savedValues.size(); ++i)
            savedValues[i].isNull() ? qunsetenv(saved[i]) : qputenv(saved[i], savedValues[i]);
        // Back to root (kept as the saved id).
        EXPECT_TRUE(::getuid() != userId || (::setresuid(0, 0, 0) == 0 && ::setresgid(0, 0, 0) == 0 && ::setgroups(0, nullptr) == 0));
        for (const qint64 pid : {runningPid, othersPid, watcherPid})
            if (pid > 0)
                ::kill(pid_t(pid), SIGKILL);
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
    // The files quillmere-publish writes for `zip`, by name, signed with a key made for the test
    // (whose public key the build gets).
    QHash<QString, QByteArray> published(const QByteArray &zip)
    {
        const QString key = work.filePath(u"key.pem"_s), in = work.filePath(packageName), out = work.filePath(u"www/"_s);
        EXPECT_EQ(run(u"/usr/bin/openssl"_s, {u"genpkey"_s, u"-algorithm"_s, u"ed25519"_s, u"-out"_s, key}).exitCode, 0);
        QFile file(in);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(zip) == zip.size() && file.flush());
        EXPECT_EQ(publishPackage({in, out, key, u"com.quillmere.desktop"_s, QDateTime::currentDateTimeUtc()}).error, QString());
        publicKey = packagePublicKeyOf(key);
        QHash<QString, QByteArray> files;
        for (const QString &name : {u"latest-mac.yml"_s, packageName, packageName + u".sig"_s})
            if (QFile f(out + name); f.open(QIODevice::ReadOnly))
                files[name] = f.readAll();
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
        static const QRegularExpression ours(u"^/("_s + QRegularExpression::escape(tmp) + u"/quillmere-|Applications/|home/started$|home/\\.local|home/\\.Trash/|home/\\.cache)"_s);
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
            // On Linux its info file, the user's, puts it back where it was.
            QFile info(trash + u"/../info/"_s + name + u".trashinfo"_s);
            EXPECT_TRUE(onMac || (info.open(QIODevice::ReadOnly) && QFileInfo(info).ownerId() == ::getuid()
                                  && info.readAll().contains("\nPath=" + QFile::encodeName(installPath).toPercentEncoding("/") + '\n'))) << name.toStdString();
            versions << plistValue(trash + u'/' + name, u"CFBundleShortVersionString"_s).value_or(u"?"_s);
        }
        return versions;
    }
    // `owner`: of everything installed; the new copy runs as this process's user.
    void expectCompleted(InstallerController &c, Previous previous, uint owner)
    {
        EXPECT_EQ(test::textOf(c, "statusLabel"), u"安装完成"_s);
        EXPECT_EQ(test::textOf(c, "detailLabel"), u"Quillmere Desktop 1.4.2 已安装到「应用程序」并已启动。"_s);
        EXPECT_TRUE(test::control<ProgressBar>(c, "progress")->isHidden());
        EXPECT_EQ(plistValue(installPath, u"CFBundleIdentifier"_s), u"com.quillmere.desktop"_s);
        EXPECT_TRUE(QFileInfo(installPath + u"/Contents/Resources/Current"_s).isSymLink());
        // Nothing installed keeps the archive's owner, a set-id bit or write bits for others.
        QDirIterator it(installPath, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            struct stat info {};
            ASSERT_EQ(::lstat(QFile::encodeName(it.next()).constData(), &info), 0);
            EXPECT_EQ(info.st_uid, owner) << it.filePath().toStdString();
            EXPECT_EQ(info.st_mode & (S_ISUID | S_ISGID | (S_ISLNK(info.st_mode) ? 0 : S_IWGRP | S_IWOTH)), 0u) << it.filePath().toStdString();
        }
        // The previous copy is in the user's Trash, and stopped if it was running.
        EXPECT_EQ(trashed().contains(u"1.3.0"_s), previous >= Previous::Installed);
        QFile stat(u"/proc/%1/stat"_s.arg(runningPid));  // a zombie nobody has reaped has stopped
        EXPECT_FALSE(previous == Previous::Running && stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z "));
        // The new copy was started, from the install path, as this process's user; it is still
        // running (the install did not wait for it).
        EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo(started).size() > 0; }, 5000));
        QFile record(started);
        EXPECT_TRUE(record.open(QIODevice::ReadOnly));
        const QByteArray line = record.readAll().trimmed(), pid = line.mid(line.lastIndexOf(' ') + 1);
        EXPECT_EQ(line.chopped(pid.size()), QFile::encodeName(installPath + u"/Contents/MacOS/Quillmere Desktop "_s) + QByteArray::number(::getuid()) + ' ');
        QFile app(u"/proc/%1/stat"_s.arg(pid.toInt()));
        EXPECT_TRUE(pid.toInt() > 0 && app.open(QIODevice::ReadOnly) && !app.readAll().contains(") Z ") && ::kill(pid.toInt(), SIGKILL) == 0);
        QSignalSpy quit(&c, &InstallerController::terminateRequested);
        test::control<QPushButton>(c, "actionButton")->click();
        EXPECT_EQ(quit.count(), 1);
    }

    static constexpr const char *saved[] = {"HOME", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY",
                                            "QUILLMERE_STANDIN_PROMPT", "BASH_ENV", "QUILLMERE_STANDIN_BASH_ENV", "PATH", "QUILLMERE_STANDIN_ROOT"};
    QList<QByteArray> savedValues;
    QTemporaryDir root, work;
    QString installPath = root.filePath(u"Applications/"_s + app);
    QString started = root.filePath(u"home/started"_s);
    uid_t userId = 0;  // the installing user of asUser rows (daemon) and its group
    gid_t groupId = 0;
    QString trash = root.filePath(onMac ? u"home/.Trash"_s : u"home/.local/share/Trash/files"_s);
    std::optional<QString> mounted;
    qint64 runningPid = 0, othersPid = 0, watcherPid = 0;
    QByteArray publicKey;
    QString host = u"127.0.0.1"_s;  // the server's name in the product's URLs
    test::TestServer server;
};

TEST_P(InstallRoad, EndsAsItShouldAndARetryCompletes)
{
    const Row &row = GetParam();
    if (!row.small.isEmpty()) {
        const CommandResult mount = run(u"/bin/mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=8m,mode=0700"_s, u"tmpfs"_s, root.filePath(row.small)});
        if (mount.exitCode != 0)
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
    const QString executable = installPath + u"/Contents/MacOS/Quillmere Desktop"_s;
    if (row.previous == Previous::Running) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(executable).path()));
        ASSERT_EQ(writeInstallScript(executable, u"#!/bin/bash\nexec -a \"$0\" /bin/sleep 60\n"_s), std::nullopt);
    }
    const QHash<QString, QByteArray> files = row.signature == Signature::None ? QHash<QString, QByteArray>() : published(test::zipped(row.package));
    const QByteArray signature = files.value(packageName + u".sig"_s);
    // nobody's program with the installed executable's command line.
    ASSERT_TRUE(row.attack != Attack::OtherUsersCopy || QProcess::startDetached(u"/usr/bin/setpriv"_s, {u"--reuid=65534"_s, u"--regid=65534"_s,
        u"--clear-groups"_s, u"/bin/bash"_s, u"-c"_s, u"exec -a \"$0\" /bin/sleep 60"_s, executable}, {}, &othersPid));
    if (row.asUser) {
        if (!userId)
            GTEST_SKIP() << "needs root and a user daemon";
        // The user's home and temporary folder (and the install folder, when it is the user's);
        // then this process is that user, with root kept as its saved id for TearDown.
        const QStringList mine{root.filePath(u"home"_s), root.filePath(tmp), row.userFolder ? root.filePath(u"Applications"_s) : QString()};
        ASSERT_EQ(run(u"/bin/chown"_s, QStringList{u"-R"_s, u"%1:%2"_s.arg(userId).arg(groupId)} + mine.filter(u"/"_s)).exitCode, 0);
        ASSERT_TRUE(QFile::setPermissions(root.path(), QFile::Permissions(0x7755)));
        ASSERT_TRUE(::setgroups(1, &groupId) == 0 && ::setresgid(groupId, groupId, 0) == 0 && ::setresuid(userId, userId, 0) == 0);
    }
    // Started here: this process's user's copy.
    ASSERT_TRUE(row.previous != Previous::Running || QProcess::startDetached(executable, {}, {}, &runningPid));
    const auto c = controller(publicKey);
    if (row.totalLimit)
        c->setDownloadTimeLimit(300ms);
    // Through the stand-in for the password prompt, which adds BASH_ENV to the root shell's
    // cleaned environment: a DEBUG trap there kills the script.
    if (!row.killAt.isEmpty()) {
        ASSERT_EQ(writeInstallScript(work.filePath(u"kill-at"_s), QString::fromUtf8(row.killAt)), std::nullopt);
        ASSERT_EQ(writeInstallScript(work.filePath(u"kill.sh"_s), uR"sh(if [[ $0 == quillmere-install ]]; then
  KILL_AT=$(<'%1')
  trap 'if [[ $BASH_COMMAND == "${KILL_AT#+}"* ]]; then
    if [[ $KILL_AT == +* ]]; then /bin/mkdir -p "$APP/Contents" && /bin/cp "$STAGED/Contents/Info.plist" "$APP/Contents/"; fi
    /bin/kill -KILL $$
  fi' DEBUG
fi
)sh"_s.arg(work.filePath(u"kill-at"_s))), std::nullopt);
        qputenv("QUILLMERE_STANDIN_BASH_ENV", QFile::encodeName(work.filePath(u"kill.sh"_s)));
    }
    if (row.dismissPrompt)
        qputenv("QUILLMERE_STANDIN_PROMPT", "dismiss");
    c->setElevator({QUILLMERE_TEST_SUPPORT u"/standin-pkexec.sh"_s, row.dismissPrompt || !row.killAt.isEmpty()});
    const QString pwned = work.filePath(u"pwned"_s);  // where the attacker's programs note who ran them
    if (row.attack == Attack::RewritesTheStage || row.attack == Attack::ReplacesThePackage) {
        qputenv("QUILLMERE_STANDIN_PROMPT", QFile::encodeName(work.filePath(u"prompt"_s)));
        QStringList arguments{QUILLMERE_TEST_SUPPORT u"/watcher.sh"_s, work.filePath(u"prompt"_s), root.filePath(tmp), pwned};
        // A package of its own, well made: only the digest tells it apart.
        QFile own(work.filePath(u"own.zip"_s));
        if (row.attack == Attack::ReplacesThePackage && own.open(QIODevice::WriteOnly) && own.write(test::zipped(bundle() << ZipEntry{u"own"_s, 0100644, u"x"_s})) > 0)
            arguments << own.fileName();
        ASSERT_TRUE(QProcess::startDetached(u"/bin/bash"_s, arguments, {}, &watcherPid));
    } else if (row.attack == Attack::HostileEnvironment) {
        // BASH_ENV notes its user, and so does each program on the PATH before it runs the real one.
        const QString note = u"/usr/bin/id -u >>'%1'\n"_s.arg(pwned);
        ASSERT_TRUE(QDir(work.path()).mkpath(u"bin"_s) && !writeInstallScript(work.filePath(u"bash-env"_s), note));
        for (const char *name : {"bash", "sh", "env", "sleep", "date", "chown", "chmod", "mktemp", "head", "tee", "shasum", "openssl",
                                 "find", "bsdtar", "ditto", "mv", "cp", "rm", "mkdir", "id", "setsid", "setpriv", "pkill"})
            ASSERT_EQ(writeInstallScript(work.filePath(u"bin/"_s + QLatin1StringView(name)), u"#!/bin/sh\n"_s + note + u"exec /usr/bin/%1 \"$@\"\n"_s.arg(QLatin1StringView(name))), std::nullopt);
        qputenv("BASH_ENV", QFile::encodeName(work.filePath(u"bash-env"_s)));
        qputenv("PATH", QFile::encodeName(work.filePath(u"bin:"_s)) + qgetenv("PATH"));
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
        const QByteArray zip = test::zipped(bundle());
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
                                                           : row.listed ? manifest(test::zipped(bundle())) : manifest())});
    // The faulty answer's press, timed.
    QElapsedTimer faultPress;
    faultPress.start();
    // The button is disabled while the check runs, and does nothing even if pressed (else a second request).
    std::optional<SeenAlert> alert = press(*c, [&] {
        c->fetchMetadata();
        EXPECT_FALSE(test::control<QPushButton>(*c, "actionButton")->isEnabled());
        c->primaryAction();
    });
    // The manifest is never taken from a cache.
    EXPECT_TRUE(server.requests().isEmpty() || server.requests().first().header("Cache-Control") == "no-cache");
    if (!row.manifestFault) {
        ASSERT_FALSE(alert) << alert->informativeText.toStdString();
        EXPECT_EQ(test::textOf(*c, "statusLabel"), row.previous >= Previous::Installed ? u"可以更新：1.3.0 → 1.4.2"_s : u"最新版本 1.4.2"_s);
        QByteArray package = row.signature == Signature::None ? test::zipped(row.package) : files.value(packageName);
        if (row.signature != Signature::None) {
            server.expectOnce(packagePath + u".sig"_s, row.signature == Signature::Endless ? endless(signature)
                                                       : Answer{row.signature == Signature::Missing ? httpResponse(404, "Not here\n") : httpResponse(200, signature)});
        }
        fault(packagePath, row.signature == Signature::Tampered ? package + '\0' : package);
        faultPress.start();
        alert = press(*c);
    } else if (!alert) {
        healthy(false);
        alert = press(*c);
    }

    // Nothing of the attacker's ran as root.
    QFile noted(pwned);
    EXPECT_FALSE(noted.open(QIODevice::ReadOnly) && noted.readAll().split('\n').contains("0"));
    qunsetenv("QUILLMERE_STANDIN_PROMPT");
    // Owner of the installed copy: root's on Linux with elevation, otherwise the installing user's.
    const uint owner = row.asUser && (onMac || row.userFolder) ? userId : 0;
    auto *button = test::control<QPushButton>(*c, "actionButton");
    const bool barShown = !test::control<ProgressBar>(*c, "progress")->isHidden();
    if (row.message.isEmpty() && !row.dismissPrompt) {
        EXPECT_FALSE(alert) << alert->informativeText.toStdString();
        expectCompleted(*c, row.previous, owner);
        EXPECT_EQ(outside(), before);
        // Another user's copy is not the installing user's to stop.
        QFile others(u"/proc/%1/stat"_s.arg(othersPid));
        EXPECT_TRUE(!othersPid || (others.open(QIODevice::ReadOnly) && !others.readAll().contains(") Z ")));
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
    } else {
        ASSERT_TRUE(alert);
        EXPECT_TRUE(!row.bounded || faultPress.elapsed() < 2000) << faultPress.elapsed() << " ms";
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
        qunsetenv("QUILLMERE_STANDIN_BASH_ENV");
    } else if (!row.small.isEmpty() || row.attack != Attack::None || !row.message.startsWith(u"安装失败："_s)) {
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
    expectCompleted(*c, row.previous, owner);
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
    // manifest, and one that goes on and on is cut off at 1 MiB.
    Row{.name = "manifest404NotUtf8", .manifestFault = true, .answer = [](const QByteArray &) {
        return Answer{httpResponse(404, "version: 1.4.2\n  - url: caf\xe9.zip\n")}; }, .message = badManifest},
    Row{.name = "manifestEndlessBehind500", .manifestFault = true, .answer = [](const QByteArray &body) { return endless(body, 500); },
        .bounded = true, .message = badManifest},
    Row{.name = "manifestRedirectedToHttp", .manifestFault = true, .answer = [](const QByteArray &) {
        return Answer{httpResponse(302, "", "Location: http://127.0.0.1:9/updates/latest-mac.yml\r\n")}; }, .message = checkFailed + u"Insecure redirect"_s},
    // A placeholder digest checks nothing of its entry, not even the size.
    Row{.name = "workedExampleManifest", .manifestFault = true, .answer = [](const QByteArray &) {
        return Answer{httpResponse(200, "version: 1.4.2\nfiles:\n  - url: Quillmere-Desktop-1.4.2-arm64-mac.zip\n    sha512: 9fQx1Z2c+Lw/Ab3dEe==\n"
            "    size: 157286400\n  - url: Quillmere-Desktop-1.4.2-arm64.dmg\n    sha512: Kp0aBcD4+/eF9g==\n    size: 161480704\n"
            "path: Quillmere-Desktop-1.4.2-arm64-mac.zip\nsha512: 9fQx1Z2c+Lw/Ab3dEe==\nreleaseDate: '2026-03-01T08:00:00.000Z'\n")}; }},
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
    Row{.name = "packageLongerThanItsEntry", .answer = [](const QByteArray &body) { return endless(body); }, .listed = true,
        .bounded = true, .message = packageMismatch},
    Row{.name = "signatureEndless", .signature = Signature::Endless, .bounded = true, .message = badSignature},
    Row{.name = "throughTheProxyWithAPassword", .proxy = true},
    Row{.name = "proxyBypassedByNoProxy", .proxy = true, .bypassed = true}), rowName);

INSTANTIATE_TEST_SUITE_P(HostilePackages, InstallRoad, ::testing::Values(
    // Behind a 404, which is no transfer failure: a zip cut short (the archive check's other
    // rules, unsafe and unreadable, are its own table's).
    Row{.name = "truncatedBehind404", .answer = [](const QByteArray &zip) { return Answer{httpResponse(404, zip.first(200))}; }, .message = unpackFailed},
    // A link that stays inside the archive, to a bundle that would pass every check: the copy
    // would install the link.
    Row{.name = "linkNamedLikeTheBundle", .package = bundle(u"com.quillmere.desktop"_s, true, u"x/"_s + app) << ZipEntry{app, 0120777, u"x/"_s + app},
        .message = noBundle},
    // This stays inside the stage directory, so only the bundle's own check sees it.
    Row{.name = "executableLinkedOutside", .package = bundle(u"com.quillmere.desktop"_s, false)
        << ZipEntry{app + u"/Contents/MacOS/Quillmere Desktop"_s, 0120777, u"../../../decoy/run"_s} << ZipEntry{u"decoy/run"_s, 0100755, u"#!/bin/sh\n"_s},
        .staged = true, .message = unsafe},
    Row{.name = "nestedBundle", .package = bundle(u"com.quillmere.desktop"_s, true, u"x/"_s + app), .message = noBundle},
    Row{.name = "identifierInAnotherCase", .package = bundle(u"com.Quillmere.desktop"_s), .message = mismatch},
    // The executable the Info.plist names, a thin Mach-O for Apple silicon only, on an x86-64
    // machine (on an Arm one, for i386).
    Row{.name = "builtForAnotherProcessor", .package = bundle(u"com.quillmere.desktop"_s, false).mid(1)
        << ZipEntry{app + u"/Contents/Info.plist"_s, 0100644, QString::fromUtf8(test::xmlPlist("<dict><key>CFBundleIdentifier</key><string>com.quillmere.desktop</string>"
                                                                                        "<key>CFBundleExecutable</key><string>Q</string></dict>"))}
        << ZipEntry{app + u"/Contents/MacOS/Q"_s, 0100755, thisMachine().architecture == Architecture::Arm64 ? u"hex:cffaedfe07000000"_s : u"hex:cffaedfe0c000001"_s},
        .staged = true, .message = cannotRun},
    // Signed, maybe, but not what the manifest offers.
    Row{.name = "oldBundleUnderANewManifest", .package = bundle(u"com.quillmere.desktop"_s, true, app, u"1.0"_s), .staged = true, .message = otherVersion},
    Row{.name = "expandsBeyondTheDisk", .package = bundle() << ZipEntry{u"filler"_s, 0100644, u"zeros:67108864"_s}, .small = tmp, .message = unpackFailed},
    Row{.name = "promptDismissed", .dismissPrompt = true},
    Row{.name = "signedInstalls", .signature = Signature::Valid},
    Row{.name = "signatureMissing", .signature = Signature::Missing, .message = badSignature},
    Row{.name = "changedAfterSigning", .signature = Signature::Tampered, .message = badSignature},
    // The copy is in place, but it cannot be started: the failed state.
    Row{.name = "noExecutable", .package = bundle(u"com.quillmere.desktop"_s, false),
        .message = onMac ? u"安装失败：The application $ROOT/Applications/Quillmere Desktop.app cannot be opened because its executable is missing."_s
                         : u"安装失败：无法启动：$ROOT/Applications/Quillmere Desktop.app/Contents/MacOS/Quillmere Desktop 不存在或不可执行。"_s}), rowName);

const QList<ZipEntry> bigBundle = bundle() << ZipEntry{app + u"/Contents/filler"_s, 0100644, u"zeros:16777216"_s};

INSTANTIATE_TEST_SUITE_P(Installs, InstallRoad, ::testing::Values(
    // Its bundle names no version, and installs all the same.
    Row{.name = "freshInstallIntoAMissingFolder", .package = bundle(u"com.quillmere.desktop"_s, true, app, {}), .previous = Previous::NoFolder},
    Row{.name = "updateOverARunningCopy", .previous = Previous::Running},
    // The copy runs out of space half-way: the previous copy comes back from the Trash, and
    // without one the half-made copy goes.
    Row{.name = "copyFails", .package = bigBundle, .small = u"Applications"_s, .message = installFailed},
    Row{.name = "copyFailsOnFreshInstall", .package = bigBundle, .small = u"Applications"_s, .previous = Previous::None, .message = installFailed},
    Row{.name = "killedBeforeTheMove", .killAt = "/bin/mv ", .message = installFailed},
    Row{.name = "killedAfterTheMove", .killAt = onMac ? "/usr/bin/ditto \"$STAGED\"" : "\"${INSTALL[@]}\"", .message = installFailed},
    Row{.name = "killedDuringTheCopy", .killAt = onMac ? "+/usr/bin/ditto \"$STAGED\"" : "+\"${INSTALL[@]}\"", .message = installFailed},
    Row{.name = "killedAfterTheCopy", .killAt = onMac ? "/usr/bin/xattr" : "[ ! -f", .message = installFailed}), rowName);

// A process of the installing user tries to reach root through the install, the installer
// running as that user: nothing it wrote runs as root or is installed.
INSTANTIATE_TEST_SUITE_P(Attacks, InstallRoad, ::testing::Values(
    Row{.name = "watcherRewritesTheStage", .asUser = true, .attack = Attack::RewritesTheStage},
    Row{.name = "watcherReplacesThePackage", .asUser = true, .attack = Attack::ReplacesThePackage, .message = installFailed + packageMismatch + (onMac ? u" (1)"_s : u""_s)},
    Row{.name = "hostileEnvironment", .asUser = true, .attack = Attack::HostileEnvironment},
    Row{.name = "otherUsersCopySurvives", .previous = Previous::Running, .asUser = true, .attack = Attack::OtherUsersCopy},
    Row{.name = "intoTheUsersOwnFolder", .asUser = true, .userFolder = true}), rowName);

// Cancelled half-way, the application ends without an alert; the next run continues the partial
// file with a range, or, when what the cache kept is not what it was, silently fetches it all.
TEST_F(InstallRoad, CancelledDownloadIsContinuedByTheNextRun)
{
    const QByteArray zip = test::zipped(bundle() << ZipEntry{u"noise"_s, 0100644, QString::fromLatin1(QByteArray(60000, 'n'))});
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
        expectCompleted(*c, Previous::None, ::geteuid());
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
        return test::zipped(bundle() << ZipEntry{u"a"_s, 0100644, noise(changed)} << ZipEntry{u"b"_s, 0100644, noise(1)} << ZipEntry{u"c"_s, 0100644, noise(changed + 1)});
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
        expectCompleted(*c, Previous::None, ::geteuid());
        ASSERT_TRUE(QFile::remove(started));
    }
}

}  // namespace
}  // namespace quillmere
