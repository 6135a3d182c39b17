// The studio's command line, build stamp, self-tests and program starts.
#include "VrDev/Ostrel/studio/StudioLogic.h"

#include "VrDev/Ostrel/model/MsgTypeDef.h"
#include "common/options/ParamParser.h"
#include "common/schemafactory/XMLSchemaFactory.h"
#include "common/trace/Trace.h"
#include "common/xmlfile/XmlFile.h"
#include "platform/base/paths.h"
#include "platform/base/program_conventions.h"
#include "platform/base/text.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <unistd.h>

namespace ostrel {

namespace {

// Empty when HOME is not set.
std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

} // namespace

// "--help" and "-h" are checked first, so they set help even after a file. A lone "-" is taken as
// a file, since a switch needs more than one character. Once a file is set, every later argument
// counts as unknown, and only the first unknown is kept. For {"a.daf", "-x", "b.daf"}, file is
// "a.daf" and unknownArgument is "-x"; "b.daf" finds unknownArgument already set.
StudioCommandLine ParseStudioCommandLine(const std::vector<std::string>& arguments) {
    StudioCommandLine line;
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            line.help = true;
        } else if ((argument.size() > 1 && argument.front() == '-') || !line.file.empty()) {
            if (line.unknownArgument.empty()) {
                line.unknownArgument = argument;
            }
        } else if (argument.starts_with("~/")) {
            // substr(1) drops only the tilde and keeps the slash, so "~/m.daf" with HOME "/home/u"
            // gives "/home/u/m.daf".
            line.file = HomeFolder() + argument.substr(1); // as a shell would have, had it not been quoted
        } else {
            line.file = argument;
        }
    }
    return line;
}

std::u16string ReadBuildStamp(const std::string& path) {
    std::optional<std::string> stamp = vr::ReadBuildStampFile(path);
    // Latin-1 maps each byte to one character, so any stamp bytes convert without a decoding
    // failure.
    return stamp ? vr::FromLatin1(*stamp) : u"<unknown>";
}

std::u16string BuildLine() {
    return u"Build: " + ReadBuildStamp(vr::BuildStampPath(vr::ProgramFolder()));
}

// Every test runs even after an earlier one fails, and each adds at most one, so the result is 0
// to 4.
int RunStartupSelfTests() {
    int failed = 0;
    failed += TestParamParser() ? 0 : 1;
    failed += SUCCEEDED(CXmlFile::TestClass()) ? 0 : 1;
    CXMLSchemaFactory factory;
    failed += factory.TestClass() ? 0 : 1;
    failed += CMsgTypeDef::TestClass() ? 0 : 1;
    return failed;
}

const char* ProgramName(StudioProgram program) {
    switch (program) {
    case StudioProgram::kScriptExecutive:
        return "scrivon";
    case StudioProgram::kControlPanel:
        return "panolix";
    case StudioProgram::kTestExecutive:
        return "runvex";
    case StudioProgram::kTracer:
        return "vrtrace";
    }
    // Reached only by a value outside the four enumerators.
    return "";
}

bool StartProgram(StudioProgram program, long long* pid, std::u16string* error) {
    return StartProgramFile(vr::ProgramFolder() + "/" + ProgramName(program), pid, error);
}

bool StartProgramFile(const std::string& path, long long* pid, std::u16string* error) {
    // A missing file and one that this process may not execute both stop here with the same text.
    if (access(path.c_str(), X_OK) != 0) {
        *error = u"Couldn't start '" + vr::FromUtf8(path) + u"': there is no such program.";
        return false;
    }
    qint64 started = 0;
    // Detached: the program is not the studio's child, so nothing waits for it and no zombie is left.
    if (!QProcess::startDetached(QString::fromStdString(path), QStringList(), QString(), &started)) {
        *error = u"Couldn't start '" + vr::FromUtf8(path) + u"'.";
        return false;
    }
    // pid may be null when the caller does not need the process id.
    if (pid) {
        *pid = started;
    }
    return true;
}

} // namespace ostrel
