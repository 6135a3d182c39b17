// Command-line switches of the script executive and the start-up decision.
#include "TestRunTime/Scrivon/ScrivonCommandLine.h"

#include "platform/base/paths.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>

namespace scrivon {
namespace {

// Folds the letters to lower case so that switch names match in any case; the cast to unsigned
// char keeps std::tolower defined for bytes above 127.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Marks the switch named by word; false when word names none.
bool TakeSwitch(const std::string& word, ScrivonCommandLine* line) {
    // flags and names are parallel arrays: the flag at index i is set when the name at index i
    // matches, so a new switch must go into both arrays at the same position.
    bool* flags[] = {&line->automation, &line->embedding, &line->regServer, &line->unregServer, &line->help};
    const char* names[] = {"automation", "embedding", "regserver", "unregserver", "help"};
    for (size_t i = 0; i < std::size(names); ++i) {
        if (word == names[i]) {
            *flags[i] = true;
            return true;
        }
    }
    // The leading mark has already been removed from word. So "-help" here stands for "--help",
    // "h" for "-h" or "/h", and "?" for "/?" or "-?".
    if (word == "-help" || word == "h" || word == "?") {
        line->help = true;
        return true;
    }
    return false;
}

} // namespace

const char* const kScrivonUsage =
    "usage: scrivon [switches] [<script file>]\n"
    "The script executive: opens its window with the script (name.JScript.ts) loaded; when scrivon already\n"
    "runs, the file is handed to that instance. With QT_QPA_PLATFORM=offscreen it shows no window and "
    "writes\n"
    "the output and verdict of each run to standard output. A file name starting with ~/ is taken in the\n"
    "home folder.\n"
    "  /Automation, /Embedding   started by an automation client: serve its objects (also with \"-\")\n"
    "  /RegServer                record the program in the registry and end\n"
    "  /UnregServer              remove the program from the registry and end\n"
    "  --sn SERIAL               the serial number of the device under test, as if typed into the SN field\n"
    "                            (of the running instance too); without it a run without a window stores no\n"
    "                            result rows\n"
    "  --help                    show this text\n"
    "  --version                 show the build it comes from\n"
    "exit code 64: a command line scrivon does not take\n";

// Each argument is taken, in order, as --sn with its value, a known switch, an unknown switch
// starting with "-", or a file name.
ScrivonCommandLine ScrivonCommandLine::Parse(const std::vector<std::string>& arguments) {
    ScrivonCommandLine line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // "--sn" given last has no value, so it is kept in valueMissing and StartActionOf refuses
        // the line. The match is exact: "--SN" is lowered to "-sn", matches no switch and ends up
        // as unknownArgument.
        if (argument == "--sn" && i + 1 == arguments.size()) {
            line.valueMissing = argument;
            continue;
        }
        if (argument == "--sn") {
            // ++i consumes the value so it is not also taken as a file, even when it starts with
            // "-". A later --sn replaces an earlier one.
            line.serialNumber = arguments[++i];
            line.serialNumberGiven = true;
            continue;
        }
        // A lone "-" or "/" is not marked and becomes a file name. Example: "/RegServer" becomes
        // "regserver" and sets regServer, while "/tmp/a.ts" matches no switch and, not starting
        // with "-", falls through to the file.
        bool marked = argument.size() > 1 && (argument[0] == '/' || argument[0] == '-');
        if (marked && TakeSwitch(Lower(argument.substr(1)), &line)) {
            continue;
        }
        if (argument.size() > 1 && argument[0] == '-') {
            // Only the first unknown switch is kept for the error message; later ones are dropped.
            if (line.unknownArgument.empty()) {
                line.unknownArgument = argument;
            }
            continue;
        }
        // The first file name wins and any later one is ignored without error.
        if (line.file.empty()) {
            line.file = vr::ExpandHomeFolder(argument);
        }
    }
    return line;
}

StartAction StartActionOf(const ScrivonCommandLine& line) {
    // The checks run in order, so a bad argument beats help ("--help --bogus" gives BadArgument),
    // and /UnregServer beats /RegServer when both are given.
    if (!line.unknownArgument.empty() || !line.valueMissing.empty()) {
        return StartAction::BadArgument;
    }
    if (line.help) {
        return StartAction::Help;
    }
    if (line.unregServer) {
        return StartAction::Unregister;
    }
    if (line.regServer) {
        return StartAction::Register;
    }
    return StartAction::ForwardOrServe;
}

std::string ForwardErrorText(HRESULT hr, const std::string& meaning) {
    char code[32];
    // hr goes through unsigned int so a negative HRESULT is not sign-extended. Example: 0x80004005
    // prints as "00000000000080004005", zero-padded to 20 hex digits.
    std::snprintf(code, sizeof code, "%020lx", static_cast<unsigned long>(static_cast<unsigned int>(hr)));
    return std::string("Got an existing VrTestLoader object, but could not act on it.\n") +
           "Error Code = " + code + "\n Code meaning = " + meaning + "\n";
}

} // namespace scrivon
