#include "cli_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

CliRun runCli(const std::vector<std::string>& args, const CliSetup& setup) {
    char dir_template[] = "/tmp/pelorus-cli-XXXXXX";
    std::string dir = mkdtemp(dir_template);
    std::string out_path = dir + "/out", err_path = dir + "/err", log_path = dir + "/log";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (setup.stderr_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, setup.stderr_fd, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::vector<std::string> argv_text = setup.program;
    if (argv_text.empty()) argv_text.push_back(PELORUS_WIFI_PATH);
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    if (setup.keep_log) {
        argv_text.push_back("--log");
        argv_text.push_back(setup.path_prefix + log_path);
    }
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_text = setup.env;
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(nullptr);

    CliRun run;
    pid_t pid;
    if (posix_spawnp(&pid, argv_text[0].c_str(), &actions, nullptr, argv.data(), env.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = slurp(out_path);
    run.err = slurp(err_path);
    run.log = slurp(log_path);
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    unlink(log_path.c_str());
    rmdir(dir.c_str());
    return run;
}

ImageFile::ImageFile(const std::vector<uint8_t>& bytes, const std::string& name, bool folder) : folder_(folder) {
    char dir[] = "/tmp/pelorus-image-XXXXXX";
    dir_ = mkdtemp(dir);
    path_ = dir_ + "/" + name;
    if (folder)
        mkdir(path_.c_str(), 0700);
    else
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

ImageFile::~ImageFile() {
    if (folder_)
        rmdir(path_.c_str());
    else
        unlink(path_.c_str());
    rmdir(dir_.c_str());
}

std::vector<uint8_t> imagePattern(size_t size) {
    std::vector<uint8_t> b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>((i * 131 + 7) ^ (i >> 8));
    return b;
}
