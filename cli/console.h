// The terminal command's side of the user's console, one file per system
// (system/posix/console.cpp: termios and signals; system/win32/console.cpp:
// the console's input mode, its key events and a console control handler),
// and whether a stream of the command line is a terminal at all.
//
// While a ConsoleSession lives: standard input, when it is a terminal and
// keys are to be read, gives each key as it is typed, without echo and
// without signals from keys (the device gets what is typed); the output
// side keeps its settings, so CR LF from the device shows as usual. The
// console is put back however the session ends. An interrupt, a request to
// terminate or a hang-up of the console (on Windows: Ctrl-Break, or the
// console window closing) only sets StopRequested().
//
// One instance at a time, made on the main thread.
#pragma once

#include <cstdio>
#include <memory>

// The stream is a terminal (a console on Windows), not a file or a pipe:
// a progress bar is drawn only there.
bool is_terminal(std::FILE* stream);

class ConsoleSession {
public:
    // read_keys: standard input is to be read (a terminal goes key by key).
    explicit ConsoleSession(bool read_keys);
    ~ConsoleSession();
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

    // Standard input is a terminal, now read key by key.
    bool Raw() const;
    // A signal asked the session to end.
    static bool StopRequested();

    // Reads what standard input has, waiting for at least one byte; 0 at
    // its end or on an error. Any thread.
    static int ReadInput(unsigned char* buffer, int count);

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};
