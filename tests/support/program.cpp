// Runs the built program, for the whole-program tests only: it is built
// into framsel_e2e alone, whose tests ctest labels e2e.
#include <cstdlib>

#include "tests/support/test_support.h"

// FRAMSEL_TEST_WRAPPER runs the binary under a tool such as valgrind: its
// words go before the binary's path.
static std::vector<std::string> wrapper_words()
{
    std::vector<std::string> argv;
    if (const char* wrapper = getenv("FRAMSEL_TEST_WRAPPER")) {
        std::string word;
        for (const char* c = wrapper;; c++) {
            if (*c == ' ' || *c == '\0') {
                if (!word.empty())
                    argv.push_back(word);
                word.clear();
                if (!*c)
                    break;
            } else {
                word += *c;
            }
        }
    }
    return argv;
}

RunResult run_framsel(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = wrapper_words();
    argv.push_back(FRAMSEL_BIN);
    argv.insert(argv.end(), args.begin(), args.end());
    return run_argv(argv);
}

std::string framsel_shell_command()
{
    std::string command;
    for (const std::string& word : wrapper_words())
        command += shell_quote(word) + " ";
    return command + shell_quote(FRAMSEL_BIN);
}

std::string framsel_command(SaveWay way, bool traced)
{
    std::string command;
    const std::vector<std::string> env = save_way_environment(way, traced);
    if (!env.empty()) {
        command = "env";
        for (const std::string& e : env)
            command += " " + shell_quote(e);
        command += " ";
    }
    return command + shell_quote(FRAMSEL_BIN);
}

std::string framsel_refusing_command(int unnamed_error, int private_file_error)
{
    return "env FRAMSEL_TEST_UNNAMED_ERRNO=" + std::to_string(unnamed_error) +
           " FRAMSEL_TEST_PRIVATE_FILE_ERRNO=" + std::to_string(private_file_error) + " " +
           framsel_command(SAVE_PRIVATE_FOLDER);
}
