// The command line: the argument cursor and every option.
#pragma once

struct ArgCursor {
    int left;
    char** next;
    int options_ended;
};

int args_match(ArgCursor* c, const char* name, const char** value_out);

struct CommandLine {
    int nosound;
    const char* record_audio;
    int record_video;
    int depth;
    const char* track;
    const char* demo_file;
    int open_home;
};
extern CommandLine command_line;

// Parses every argument after the program name into the option globals.
// Returns -1 to go on, or the exit status (errors are written to stderr).
int cmdline_parse(int argc, char** argv);
