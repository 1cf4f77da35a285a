#include "platform/keyboard.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/signals.h"
#include "platform/video.h"

namespace yol {

namespace {

// How long the byte after an Esc may take to count as part of a sequence.
constexpr int ESC_WAIT_MS = 50;

struct Keyboard {
    bool scripted = false;
    std::string script;
    std::size_t script_pos = 0;
    void (*on_wait)(std::size_t) = nullptr;
    bool at_end = false;        // the input ended: Esc from now on
    int pending = -1;           // scan code owed after a 0
    std::string ahead;          // bytes of the terminal read before their turn
};

Keyboard& kb() {
    static Keyboard k;
    return k;
}

// The terminal's own mode, saved while raw mode is on, and raw mode itself.
// Signal handlers read them: plain data, set up before any code runs.
struct RawMode {
    termios saved;
    termios raw;
    volatile sig_atomic_t on;
};
RawMode raw_mode;

bool stdin_is_terminal() { return !kb().scripted && ::isatty(0); }

// Raw mode for one read: no echo, no line editing, bytes as typed (Enter
// reads as 13). Signals stay on, so Ctrl-C still ends the program.
bool enter_raw() {
    RawMode& k = raw_mode;
    guard_terminal();
    if (::tcgetattr(0, &k.saved) != 0) return false;
    termios& raw = k.raw;
    raw = k.saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    k.on = 1;
    if (::tcsetattr(0, TCSANOW, &raw) != 0) {
        k.on = 0;
        return false;
    }
    return true;
}

// Waits until the terminal has a byte for us. A signal that asks for the
// page to be drawn again (a resize, the return from a stop) has it drawn at
// once, and the wait goes on, unless the drawing took keys from the terminal
// (asking where its cursor stands) and gave them back.
void wait_for_terminal() {
    for (;;) {
        pollfd p{0, POLLIN, 0};
        int r = ::poll(&p, 1, -1);
        if (r >= 0 || errno != EINTR) return;
        video_present();
        if (!kb().ahead.empty()) return;
    }
}

int take_ahead() {
    Keyboard& k = kb();
    int b = static_cast<unsigned char>(k.ahead.front());
    k.ahead.erase(0, 1);
    return b;
}

// One byte of the input, or -1 at its end.
int next_byte() {
    Keyboard& k = kb();
    if (!k.ahead.empty()) return take_ahead();
    if (k.scripted) {
        if (k.script_pos < k.script.size()) return static_cast<unsigned char>(k.script[k.script_pos++]);
        return -1;
    }
    if (stdin_is_terminal()) {
        wait_for_terminal();
        if (!k.ahead.empty()) return take_ahead();
    }
    unsigned char b;
    for (;;) {
        ssize_t n = ::read(0, &b, 1);
        if (n == 1) return b;
        if (n < 0 && errno == EINTR) continue;
        return -1;
    }
}

// A byte that arrives within `ms` milliseconds, or -1.
int byte_within(int ms) {
    if (!kb().ahead.empty()) return next_byte();
    pollfd p{0, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, ms);
    } while (r < 0 && errno == EINTR);
    if (r <= 0) return -1;
    return next_byte();
}

// The scan code of a CSI or SS3 sequence's final byte and first parameter;
// 0 for a sequence that means nothing here.
int scan_of(int final, int param) {
    switch (final) {
    case 'A': return SCAN_UP;
    case 'B': return SCAN_DOWN;
    case 'C': return SCAN_RIGHT;
    case 'D': return SCAN_LEFT;
    case 'H': return SCAN_HOME;
    case 'F': return SCAN_END;
    // The function keys, with the PC's scan codes: F1 to F4 as Esc O P to S,
    // then Esc [ 15 ~ on (F1 to F5 also as Esc [ 11 ~ to 15 ~).
    // (A bare Esc [ row ; column R is the terminal's report of its cursor,
    // late: no key; so only the forms without a row of their own count.)
    case 'P': case 'Q': case 'R': case 'S': return param <= 1 ? SCAN_F1 + (final - 'P') : 0;
    case '~':
        switch (param) {
        case 1: case 7: return SCAN_HOME;  // VT220, rxvt
        case 4: case 8: return SCAN_END;
        case 2: return SCAN_INSERT;
        case 3: return SCAN_DELETE;
        case 5: return SCAN_PGUP;
        case 6: return SCAN_PGDN;
        case 11: case 12: case 13: case 14: case 15: return SCAN_F1 + (param - 11);
        case 17: case 18: case 19: case 20: case 21: return SCAN_F1 + 5 + (param - 17);
        case 23: return SCAN_F11;
        case 24: return SCAN_F12;
        default: return 0;
        }
    default: return 0;
    }
}

// The scan code that the PC gives with Alt and the key that types `b`
// (letters either case, digits, the unshifted punctuation of the US
// layout, Backspace, Enter and Tab); 0 where it gives none.
int alt_scan_of(int b) {
    // The letter keys' scan codes, A to Z.
    constexpr unsigned char LETTERS[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                           0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                           0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    if (b >= 'a' && b <= 'z') return LETTERS[b - 'a'];
    if (b >= 'A' && b <= 'Z') return LETTERS[b - 'A'];
    if (b >= '1' && b <= '9') return 0x78 + (b - '1');
    switch (b) {
    case '0': return 0x81;
    case '-': return 0x82;
    case '=': return 0x83;
    case '[': return 0x1A;
    case ']': return 0x1B;
    case ';': return 0x27;
    case '\'': return 0x28;
    case '`': return 0x29;
    case '\\': return 0x2B;
    case ',': return 0x33;
    case '.': return 0x34;
    case '/': return 0x35;
    case 0x7F: case '\b': return 0x0E;
    case '\r': return 0x1C;
    case '\t': return 0xA5;
    default: return 0;
    }
}

// After an Esc on a terminal: the scan code of the key it begins, 0 for a
// sequence that is ignored, or -1 for a lone Esc. An Esc followed at once by
// a byte that opens no sequence is the terminal's way of sending Alt and
// that key: one key, the PC's Alt key where there is one (0 otherwise, so
// that it is passed over as an unknown sequence is).
int decode_escape() {
    Keyboard& k = kb();
    int b = byte_within(ESC_WAIT_MS);
    if (b < 0) return -1;
    if (b == KEY_ESC) {
        // Esc, then at once another key that starts with Esc (as keys
        // pasted or sent together come): the second one is read as a key of
        // its own.
        k.ahead.insert(0, 1, static_cast<char>(b));
        return -1;
    }
    if (b != '[' && b != 'O') return alt_scan_of(b);
    bool ss3 = b == 'O';
    int param = -1;
    int c = byte_within(ESC_WAIT_MS);
    if (c < 0) return alt_scan_of(b);  // Alt and [ or O, with nothing after
    // The Linux console sends its function keys as Esc [ [ letter.
    if (!ss3 && c == '[') {
        int letter = byte_within(ESC_WAIT_MS);
        return letter >= 'A' && letter <= 'E' ? SCAN_F1 + (letter - 'A') : 0;
    }
    // Parameters and intermediates up to the final byte (0x40..0x7E); a
    // broken sequence ends at the first byte that arrives too late.
    for (int guard = 0; c >= 0 && guard < 16; ++guard) {
        if (c >= '0' && c <= '9') {
            if (param < 0) param = 0;
            if (param < 1000) param = param * 10 + (c - '0');
        } else if (c >= 0x40 && c <= 0x7E) {
            return scan_of(c, param);
        } else if (c == ';') {
            // Modifier parameters (Shift, Ctrl) do not change the key.
            if (param < 0) param = 1;
            int m;
            do {
                m = byte_within(ESC_WAIT_MS);
            } while (m >= '0' && m <= '9');
            c = m;
            continue;
        }
        c = byte_within(ESC_WAIT_MS);
    }
    return 0;
}

int terminal_key() {
    Keyboard& k = kb();
    bool raw = enter_raw();
    int key;
    for (;;) {
        int b = next_byte();
        if (b < 0) {
            k.at_end = true;
            key = KEY_ESC;
            break;
        }
        if (b != KEY_ESC || !raw) {
            key = b;
            break;
        }
        int scan = decode_escape();
        if (scan < 0) {
            key = KEY_ESC;
            break;
        }
        if (scan > 0) {
            k.pending = scan;
            key = 0;
            break;
        }
        // An unknown sequence: wait for the next key.
    }
    keyboard_restore_mode();
    return key;
}

// Everything the program printed and drew is seen before it waits.
void before_wait() {
    con_flush();
    video_present();
    Keyboard& k = kb();
    if (k.scripted && k.on_wait) k.on_wait(k.script_pos);
}

} // namespace

int read_key() {
    Keyboard& k = kb();
    if (k.pending >= 0) {
        int p = k.pending;
        k.pending = -1;
        return p;
    }
    if (k.at_end) return KEY_ESC;
    before_wait();
    if (stdin_is_terminal()) return terminal_key();
    int b = next_byte();
    if (b < 0) {
        k.at_end = true;
        return KEY_ESC;
    }
    return b;
}

bool read_line(std::string& line, std::size_t max) {
    Keyboard& k = kb();
    line.clear();
    before_wait();
    k.pending = -1;  // a scan code owed is not part of a line
    int b = -1;
    if (k.at_end) return false;
    // The terminal stays in its normal (cooked) mode, so the line is echoed
    // and edited as usual. Bytes are read one at a time so that nothing after
    // the line is taken from the keys that follow.
    bool any = false;
    for (;;) {
        if (b < 0) b = next_byte();
        if (b < 0) {
            k.at_end = true;
            return any;
        }
        any = true;
        if (b == '\n') break;
        if (line.size() < max) line += static_cast<char>(b);
        b = -1;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

void keyboard_script(std::string_view keys, void (*on_wait)(std::size_t index)) {
    Keyboard& k = kb();
    k.scripted = true;
    k.script.assign(keys);
    k.script_pos = 0;
    k.on_wait = on_wait;
    k.at_end = false;
    k.pending = -1;
    k.ahead.clear();
}

void keyboard_give_back(std::string_view bytes) {
    Keyboard& k = kb();
    if (!stdin_is_terminal()) return;
    k.ahead.append(bytes);
}

void keyboard_use_stdin() {
    Keyboard& k = kb();
    k.ahead.clear();
    k.scripted = false;
    k.script.clear();
    k.on_wait = nullptr;
    k.at_end = false;
    k.pending = -1;
}

void keyboard_restore_mode() {
    if (raw_mode.on) {
        ::tcsetattr(0, TCSANOW, &raw_mode.saved);
        raw_mode.on = 0;
    }
}

void keyboard_restore_terminal() {
    keyboard_restore_mode();
    video_finish();
}

void keyboard_signal_suspend() {
    if (raw_mode.on) ::tcsetattr(0, TCSANOW, &raw_mode.saved);
}

void keyboard_signal_resume() {
    if (raw_mode.on) ::tcsetattr(0, TCSANOW, &raw_mode.raw);
}

} // namespace yol
