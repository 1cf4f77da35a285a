// The entry point: the viewer use with at most one argument, or one command
// with its modifiers, help file and names.
#include <cctype>
#include <string>

#include "commands/commands.h"
#include "driver/dispatch.h"
#include "helpfile/entry.h"
#include "helpfile/names.h"
#include "run/settings.h"
#include "workfiles/workfiles.h"
#include "platform/ascii.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/dosname.h"
#include "platform/drives.h"
#include "platform/selfpath.h"
#include "platform/startup.h"
#include "platform/video.h"

namespace yol {

namespace {

// These letters must match the cases of run_command and stay apart from the modifier letters,
// because the option scan tests them first.
constexpr std::string_view COMMAND_LETTERS = "ABDEFHILMPRTUVX";
constexpr const char* OWN_HELP_FILE = "ZARERAVA.RAV";

int finish(int status) {
    con_flush();
    return status;
}

// The colour specification after an opening bracket; returns the position
// after the closing bracket (or the end of the text).
std::size_t parse_colour_spec(std::string_view text) {
    // Colours build up by OR, so RB gives 5. Letters before the slash go to the foreground and
    // those after it to the background, while + and * set the bright bit of their own side
    // wherever they stand.
    unsigned fg = 0, bg = 0;
    bool background = false;
    std::size_t i = 0;
    for (; i < text.size() && text[i] != ']'; ++i) {
        unsigned& v = background ? bg : fg;
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        if (c == 'B') v |= 1;
        else if (c == 'G') v |= 2;
        else if (c == 'R') v |= 4;
        else if (c == 'W') v |= 7;
        else if (c == 'N') {
        } else if (c == '+') fg |= 8;
        else if (c == '*') bg |= 8;
        else if (c == '/') background = true;
        else break;
    }
    // Equal colours would hide the text, so they leave the attribute as it was, and so does an
    // empty specification. W/B gives 1 * 16 + 7 = 23.
    if (fg != bg) settings.text_attribute = static_cast<uint8_t>(bg * 16 + fg);
    // The search starts where the scan stopped, so whatever follows an unknown letter is skipped
    // up to the bracket.
    std::size_t close = text.find(']', i);
    return close == std::string_view::npos ? text.size() : close + 1;
}

void print_title(char command) {
    bool utility = command == 'B' || command == 'I' || command == 'R';
    con_printf("\n\n%s %s\n\n", utility ? "YOL Utility" : "YOL Help", VERSION_BANNER);
}

// The program's own help file, looked for in the current directory first,
// then beside the program (as the build leaves it), then in the data
// directory of an installed program (../share/yol/ from the program), so
// that an installed copy, a link to it or an unpacked package finds it from
// any directory. Where none is found the bare name stays, and opening it
// says so.
std::string own_help_path(const char* argv0) {
    if (dos_exists(OWN_HELP_FILE)) return OWN_HELP_FILE;
    std::string dir = program_directory(argv0 ? argv0 : "");
    if (dir.empty()) return OWN_HELP_FILE;
    for (const std::string& place : {dir, installed_data_directory(dir)}) {
        std::string path = place + OWN_HELP_FILE;
        if (dos_exists(path)) return path;
    }
    return OWN_HELP_FILE;
}

// The viewer use: a topic of the program's own help file.
int viewer_use(int argc, char** argv) {
    std::string topic = argc > 1 ? argv[1] : "overview";
    settings.help_path = own_help_path(argv[0]);
    settings.temp_path = merge_path(".$$$", settings.help_path);
    show_usage_topic(topic);
    return finish(1);
}

void run_command(Names& names) {
    switch (settings.command) {
    case 'A': add_files(names, false, false, false); break;
    case 'B': settings.diskette_mode = DisketteMode::backup; add_files(names, false, false, false); break;
    case 'D': delete_entries(names); break;
    case 'E': extract_entries(names, 0); break;
    case 'F': add_files(names, false, false, true); break;
    case 'H': settings.help_mode = true; extract_entries(names, 1); break;
    case 'I': settings.diskette_mode = DisketteMode::install; extract_entries(names, 0); break;
    case 'L': list_entries(names); break;
    case 'M': add_files(names, true, false, false); break;
    case 'P': extract_entries(names, 1); break;
    case 'R': settings.diskette_mode = DisketteMode::restore; extract_entries(names, 0); break;
    case 'T': test_entries(); break;
    case 'U': add_files(names, false, true, false); break;
    case 'V': settings.verbose_listing = true; list_entries(names); break;
    case 'X': run_stored_programs(names); break;
    default: break;
    }
}

} // namespace

void show_usage_topic(const std::string& topic) {
    std::string name = topic;
    // An option typed as the topic is turned into the name of a topic about options or colours.
    if (!name.empty() && (name[0] == '-' || name[0] == '/')) name = "SLASH";
    else if (!name.empty() && name[0] == '[') name = "COLOR";
    settings.help_mode = true;
    Names names{name};
    extract_entries(names, 1);
}

void begin_run() {
    settings = RunSettings{};
    error_count = 0;
    errors_in_run = 0;
    work_files_reset();
    entry_walk_reset();
}

int yol_main(int argc, char** argv) {
    begin_run();
    platform_start();
    const uint8_t start_attribute = read_attribute_at_cursor();
    settings.text_attribute = start_attribute;
    if (argc < 3) return viewer_use(argc, argv);

    for (int i = 1; i < argc; ++i)
        for (char* p = argv[i]; *p; ++p)
            *p = upper_ascii(*p);

    settings.help_path = merge_path(argv[2], ".HLP");
    settings.temp_path = merge_path(".$$$", settings.help_path);
    if (settings.help_path.size() >= HOST_PATH_MAX) {
        // The path buffers hold what the host can name, and no more.
        con_printf("Path too long: %s\n", argv[2]);
        return finish(1);
    }
    // The help file is one file: a wildcard in its name would only become
    // part of a new file's name on the host.
    if (std::string_view(argv[2]).find_first_of("*?") != std::string_view::npos) {
        con_printf("No wildcards in a help file name: %s\n", argv[2]);
        return finish(1);
    }

    std::string_view first = argv[1];
    for (std::size_t i = 0; i < first.size(); ++i) {
        char c = first[i];
        if (COMMAND_LETTERS.find(c) != std::string_view::npos) {
            if (settings.command != 0) {
                con_printf("Cannot mix %c and %c", settings.command, c);
                return finish(1);
            }
            settings.command = c;
        } else if (c == 'O') {
            settings.full_mode = true;
        } else if (c == 'W') {
            settings.show_warnings = false;
        } else if (c == 'N') {
            settings.show_progress = false;
        } else if (c == 'G') {
            settings.has_password = true;
            settings.password = std::string(first.substr(i + 1));
            break;
        } else if (c == 'S') {
            settings.forced_method = 0;
            if (i + 1 < first.size() && first[i + 1] >= '0' && first[i + 1] <= '9') {
                char d = first[++i];
                if (d == '2' || d == '3' || d == '4' || d == '8') settings.forced_method = d - '0';
            }
        } else if (c == 'C') {
            settings.short_headers = true;
        } else if (c == '[') {
            i += parse_colour_spec(first.substr(i + 1));
        } else if (c == '-' || c == '/') {
        } else {
            con_printf("\nUnknown Option (%c)\n", c);
            show_usage_topic("Unknown");
            return finish(1);
        }
    }

    if (settings.text_attribute != start_attribute) video_colour_stdout(settings.text_attribute);

    if (settings.command == 0) {
        show_usage_topic("nooption");
        return finish(1);
    }
    if (!settings.full_mode) {
        settings.show_progress = false;
        settings.show_warnings = false;
        settings.forced_method = 0;
        if (std::string_view("LTH").find(settings.command) == std::string_view::npos) {
            print_title('B');
            con_printf("Unknown option (%c)", settings.command);
            return finish(1);
        }
    }
    if (settings.command != 'H') print_title(settings.command);
    settings.help_drive = settings.help_path.size() > 1 && settings.help_path[1] == ':' ? settings.help_path[0]
                                                                                       : current_drive();
    settings.help_drive_removable =
        drive_is_removable(settings.help_drive, settings.help_path) == RemovableAnswer::removable;

    Names names;
    for (int i = 3; i < argc; ++i) names.emplace_back(argv[i]);
    run_command(names);
    return finish(exit_status_of_errors());
}

} // namespace yol
