// The Windows Installer package (scripts/build-windows.sh) under Wine's
// msiexec, silently as an administrator's deployment would run it: what it
// puts in Program Files (the README.txt being the technicians' guide) and the
// Start menu, that the installed command line
// runs, that a newer package replaces an older one and an older one refuses
// to replace a newer, that the window started from its shortcut captures the
// terminal to the user's documents where its working folder cannot take it,
// and that removing it leaves nothing of ours behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"
#include "shell_link.h"
#include "sim/device.h"
#include "temp_file.h"
#include "wine_com_port.h"

namespace {

namespace fs = std::filesystem;

// The product's one name: "Apps", Program Files and the Start menu.
const std::string kProductName = "Pelorus Wi-Fi Firmware Update";
const std::string kInstallFolder = kProductName;
const std::string kMenuFolder = kProductName;
const std::string kWindowShortcut = kProductName + ".lnk";

CliSetup wineSetup() {
    CliSetup setup;
    setup.program = {PELORUS_WINE};
    // No menu entries of the shortcuts on the Linux desktop of whoever runs
    // the tests (winemenubuilder), and no .NET or HTML engine prompts; the
    // arguments' Cyrillic read as UTF-8.
    setup.env = {"WINEPREFIX=" PELORUS_WINE_PREFIX, "WINEDEBUG=-all",
                 "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d", "LC_ALL=C.UTF-8"};
    return setup;
}

CliRun runWine(const std::vector<std::string>& command) { return runCli(command, wineSetup()); }

std::string windowsPath(const std::string& path) {
    std::string p = "Z:" + path;
    std::replace(p.begin(), p.end(), '/', '\\');
    return p;
}

// A C: path of the prefix as a path here.
fs::path hostPath(std::string windows) {
    EXPECT_EQ(windows.rfind("C:\\", 0), 0u) << windows;
    std::replace(windows.begin(), windows.end(), '\\', '/');
    return fs::path(PELORUS_WINE_PREFIX) / "drive_c" / windows.substr(3);
}

// The lower version "one step" below: the last part that is not 0 less one,
// the parts after it 99 (0.1.0 gives 0.0.99).
std::string olderVersion(const std::string& version) {
    std::vector<int> parts;
    std::istringstream in(version);
    for (std::string part; std::getline(in, part, '.');) parts.push_back(std::stoi(part));
    auto last = std::find_if(parts.rbegin(), parts.rend(), [](int p) { return p > 0; });
    if (last == parts.rend()) return "";
    --*last;
    std::fill(parts.rbegin(), last, 99);
    std::string older;
    for (int p : parts) older += (older.empty() ? "" : ".") + std::to_string(p);
    return older;
}

// TEXT with every line ended by CR LF, as Notepad reads it best.
std::string withCrLf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The products that Windows' "Apps" lists under our name, with their versions.
std::vector<std::string> installedVersions() {
    const CliRun run = runWine({"reg", "query", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", "/s"});
    std::vector<std::string> versions;
    std::map<std::string, std::string> values;
    auto flush = [&] {
        if (values["DisplayName"] == kProductName) versions.push_back(values["DisplayVersion"]);
        values.clear();
    };
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("HKEY_", 0) == 0) {
            flush();
            continue;
        }
        std::istringstream fields(line);
        std::string name, type, value;
        if (fields >> name >> type) {
            std::getline(fields >> std::ws, value);
            values[name] = value;
        }
    }
    flush();
    return versions;
}

// Every entry whose name holds "Pelorus" below a folder.
std::vector<std::string> oursBelow(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->path().filename().string().find("Pelorus") != std::string::npos) found.push_back(it->path());
    return found;
}

class Installer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The prefix's own folders, as Wine names them for its user.
        const CliRun set = runWine({"cmd", "/c", "set"});
        std::istringstream in(set.out);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const size_t eq = line.find('=');
            if (eq != std::string::npos) env_[line.substr(0, eq)] = line.substr(eq + 1);
        }
        ASSERT_FALSE(env_["USERPROFILE"].empty()) << set.out << set.err;
        // An older release, built as the build script builds the package.
        older_version_ = olderVersion(PELORUS_PROJECT_VERSION);
        ASSERT_FALSE(older_version_.empty());
        older_dir_ = new TempFile({}, "older/x");
        older_msi_ = fs::path(older_dir_->path()).parent_path() / "pelorus-wifi-older.msi";
        CliSetup setup;
        setup.program = {"bash", PELORUS_BUILD_MSI_SCRIPT};
        const CliRun build = runCli({PELORUS_WINDOWS_STAGED, older_version_, older_msi_}, setup);
        ASSERT_EQ(build.status, 0) << build.err;
    }
    static void TearDownTestSuite() {
        delete older_dir_;
        older_dir_ = nullptr;
    }
    void TearDown() override {
        // Whatever a failed test left installed goes, so the next starts clean.
        for (const std::string& msi : {std::string(PELORUS_WINDOWS_MSI), older_msi_})
            if (!installedVersions().empty()) runWine({"msiexec", "/x", windowsPath(msi), "/qn"});
    }

    static int msiexec(const std::string& action, const std::string& msi) {
        return runWine({"msiexec", action, windowsPath(msi), "/qn"}).status;
    }
    static fs::path installFolder() { return hostPath(env_["ProgramW6432"] + "\\" + kInstallFolder); }
    // Windows puts a package for every user into the Start menu of all
    // users; Wine 8 into its user's own. Either counts, the other stays empty.
    static std::vector<std::string> startMenusAsWindowsNames() {
        return {env_["ProgramData"] + "\\Microsoft\\Windows\\Start Menu\\Programs",
                env_["APPDATA"] + "\\Microsoft\\Windows\\Start Menu\\Programs"};
    }
    static std::vector<fs::path> startMenus() {
        std::vector<fs::path> menus;
        for (const std::string& menu : startMenusAsWindowsNames()) menus.push_back(hostPath(menu));
        return menus;
    }
    static CliRun installedCommandLine(const std::vector<std::string>& args) {
        std::vector<std::string> command = {env_["ProgramW6432"] + "\\" + kInstallFolder + "\\pelorus-wifi.exe"};
        command.insert(command.end(), args.begin(), args.end());
        return runWine(command);
    }
    static void expectNothingOfOurs() {
        EXPECT_FALSE(fs::exists(installFolder()));
        EXPECT_EQ(oursBelow(installFolder().parent_path()), std::vector<std::string>{});
        for (const fs::path& menu : startMenus()) EXPECT_EQ(oursBelow(menu), std::vector<std::string>{});
        EXPECT_EQ(installedVersions(), std::vector<std::string>{});
    }

    static inline std::map<std::string, std::string> env_;
    static inline std::string older_version_;
    static inline TempFile* older_dir_ = nullptr;
    static inline std::string older_msi_;
};

TEST_F(Installer, InstallsBothProgramsWithTheirShortcutsAndRemovesThemAgain) {
    ASSERT_EQ(msiexec("/i", PELORUS_WINDOWS_MSI), 0);

    for (const char* file : {"pelorus-wifi.exe", "pelorus-wifi-update.exe", "README.txt"})
        EXPECT_EQ(read_file(installFolder() / file), read_file(fs::path(PELORUS_WINDOWS_STAGED) / file)) << file;
    // The README is the technicians' guide, the one text the Debian package carries too
    // (compared whole: a difference would print 50 KiB of escapes).
    EXPECT_TRUE(read_file(installFolder() / "README.txt") == withCrLf(read_file(PELORUS_TECHNICIANS_GUIDE)))
        << "README.txt is not docs/technicians-guide.ru.md with CR LF line ends";
    const CliRun version = installedCommandLine({"--version"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, std::string("pelorus-wifi ") + PELORUS_PROJECT_VERSION + "\n");
    EXPECT_EQ(installedVersions(), std::vector<std::string>{PELORUS_PROJECT_VERSION});

    std::vector<fs::path> menus;
    for (const fs::path& menu : startMenus())
        if (fs::exists(menu / kMenuFolder)) menus.push_back(menu / kMenuFolder);
    ASSERT_EQ(menus.size(), 1u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(menus[0])) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{kWindowShortcut, "Инструкция " + kProductName + ".lnk",
                                               "Командная строка " + kProductName + ".lnk"}));

    const std::string program_folder = env_["ProgramW6432"] + "\\" + kInstallFolder + "\\";
    // The window's shortcut names no working folder: one named at install
    // would be the installing account's, which another user may not write.
    const auto window = readShellLink(menus[0] / kWindowShortcut);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->target, program_folder + "pelorus-wifi-update.exe");
    EXPECT_EQ(window->working_dir, "");
    // A command prompt in the program's folder, for pelorus-wifi.exe.
    const auto prompt = readShellLink(menus[0] / ("Командная строка " + kProductName + ".lnk"));
    ASSERT_TRUE(prompt);
    EXPECT_TRUE(fs::exists(hostPath(prompt->target))) << prompt->target;
    EXPECT_EQ(fs::path(hostPath(prompt->target)).filename(), "cmd.exe");
    EXPECT_EQ(prompt->working_dir, program_folder);
    EXPECT_EQ(prompt->arguments, "/k pelorus-wifi.exe --help");
    const auto readme = readShellLink(menus[0] / ("Инструкция " + kProductName + ".lnk"));
    ASSERT_TRUE(readme);
    EXPECT_EQ(readme->target, program_folder + "README.txt");

    ASSERT_EQ(msiexec("/x", PELORUS_WINDOWS_MSI), 0);
    expectNothingOfOurs();
}

// The window started as a user starts it, from its Start-menu shortcut,
// which names no working folder: the window starts in the folder the shell
// gives (`start` its own; the test's, here the install folder). Where that
// cannot take diag.txt, as Program Files cannot for a user (Wine grants every
// write, so a folder of that name stands in), F1 captures to the user's
// documents and says where, once. (The run's prefix is headless: the window
// works unseen.)
TEST_F(Installer, F1InTheWindowStartedFromItsShortcutCapturesToTheUsersDocuments) {
    ASSERT_EQ(msiexec("/i", PELORUS_WINDOWS_MSI), 0);
    std::string shortcut;
    for (const std::string& menu : startMenusAsWindowsNames())
        if (fs::exists(hostPath(menu + "\\" + kMenuFolder))) shortcut = menu + "\\" + kMenuFolder + "\\" + kWindowShortcut;
    ASSERT_FALSE(shortcut.empty());
    const std::string documents = env_["USERPROFILE"] + "\\Documents\\diag.txt";
    const fs::path capture = hostPath(documents);
    fs::remove(capture);
    const fs::path unwritable = installFolder() / "diag.txt";
    fs::create_directory(unwritable);
    const fs::path before = fs::current_path();
    fs::current_path(installFolder());

    sim::Device device;
    device.start();
    WineComPort com(device.slavePath(), PELORUS_WINE_PREFIX);
    // As the shell starts a shortcut: its program in the shell's folder.
    CliProcess window({"start", "/wait", shortcut}, wineSetup());
    CliSetup driver = wineSetup();
    driver.program = {PELORUS_WINE, PELORUS_WINDOW_DRIVER_EXE};
    const CliRun terminal = runCli({"terminal", com.name(), "3000"}, driver);
    // F1 again appends, and says nothing more.
    const CliRun again = runCli({"terminal", com.name(), "3000"}, driver);
    runCli({"close"}, driver);
    window.waitAtMost(std::chrono::seconds(20));
    fs::current_path(before);

    EXPECT_EQ(terminal.status, 0) << terminal.out << terminal.err;
    const std::string note = "message: В рабочей папке " + env_["ProgramW6432"] + "\\" + kInstallFolder +
                             " нельзя записать diag.txt: терминал записывает всё принятое в " + documents + ".\n";
    EXPECT_NE(terminal.out.find(note), std::string::npos) << terminal.out;
    EXPECT_EQ(again.out.find("message: "), std::string::npos) << again.out;
    EXPECT_EQ(read_file(capture.string()), "TST OK\r\nTST OK\r\nTST OK\r\nTST OK\r\n") << terminal.out;
    EXPECT_TRUE(fs::is_directory(unwritable));
    fs::remove(capture);
    fs::remove(unwritable);
    ASSERT_EQ(msiexec("/x", PELORUS_WINDOWS_MSI), 0);
}

TEST_F(Installer, NewerReplacesOlderInPlaceAndOlderRefusesToReplaceNewer) {
    ASSERT_EQ(msiexec("/i", older_msi_), 0);
    EXPECT_EQ(installedVersions(), std::vector<std::string>{older_version_});

    // The one product, now at the project's version.
    ASSERT_EQ(msiexec("/i", PELORUS_WINDOWS_MSI), 0);
    EXPECT_EQ(installedVersions(), std::vector<std::string>{PELORUS_PROJECT_VERSION});
    EXPECT_EQ(installedCommandLine({"--version"}).out, std::string("pelorus-wifi ") + PELORUS_PROJECT_VERSION + "\n");

    // Refused: the newer stays, whole.
    EXPECT_NE(msiexec("/i", older_msi_), 0);
    EXPECT_EQ(installedVersions(), std::vector<std::string>{PELORUS_PROJECT_VERSION});
    EXPECT_EQ(installedCommandLine({"--version"}).status, 0);
    EXPECT_TRUE(fs::exists(installFolder() / "pelorus-wifi-update.exe"));

    ASSERT_EQ(msiexec("/x", PELORUS_WINDOWS_MSI), 0);
    expectNothingOfOurs();
}

}  // namespace
