// SPDX-License-Identifier: GPL-3.0-or-later
// The image commands of vendrix-cli: load, reload, save, view, clear and
// checksum-buffer. Each prints the status box as the window would show it.

#include "cli/command_registry.h"
#include "cli/session.h"
#include "image/buffer_checksum.h"
#include "image/buffer_fill.h"
#include "image/caption.h"
#include "image/file_format.h"
#include "image/image_files.h"
#include "image/listing.h"

#include <ostream>

namespace vendrix::cli {

namespace {

// The random fill continues its sequence over the whole run, as in the window;
// one sequence per bridge when several run at once.
PatternGenerator& ProgramPatternGenerator()
{
    static thread_local PatternGenerator generator;
    return generator;
}

// The format a name without extension is saved in: the one of the file last
// loaded or saved, as the save dialog would propose it; Hex ROM at start.
int SaveFilterIndex(const CliSession& session)
{
    const int index = FilterIndexForFormat(FormatForFileName(session.rememberedFileName));
    return index != 0 ? index : FilterIndexForFormat(ImageFormat::HexRom);
}

// The status texts stay those of the window; why the system refused the file
// goes to standard error, as every command-line tool does it.
void ReportFileError(CliSession& session, const std::string& path, const std::string& reason)
{
    if (!reason.empty())
        session.err << "vendrix-cli: " << path << ": " << reason << '\n';
}

// A load that fails leaves the image, the caption and the remembered file as they were.
CommandResult Load(CliSession& session, const std::string& path)
{
    const LoadOutcome outcome = LoadImageFile(path, *session.image, session.status);
    // Named at once when a part is already known, not only when Program refuses it.
    if (outcome.reachedEnd() && session.programmer)
        if (const std::string tooLarge = ImageTooLargeText(*session.image, session.programmer->profile);
            !tooLarge.empty())
            session.status.addStatusLine(tooLarge);
    session.printStatus();
    ReportFileError(session, path, outcome.reason);
    if (!outcome.reachedEnd())
        return CommandResult::Failed;
    session.rememberedFileName = path;
    session.caption = CaptionWithFile(session.caption, path);
    return CommandResult::Ok;
}

CommandResult RunLoad(CliSession& session, const std::vector<std::string>& args) { return Load(session, args.at(0)); }

CommandResult RunReload(CliSession& session, const std::vector<std::string>&)
{
    if (session.rememberedFileName.empty()) {
        session.err << "vendrix-cli: reload: no file has been loaded or saved yet\n";
        return CommandResult::Failed;
    }
    return Load(session, session.rememberedFileName);
}

CommandResult RunSave(CliSession& session, const std::vector<std::string>& args)
{
    // An empty image has nothing to keep: no file is made for it, and a
    // script learns from the exit status that nothing was saved.
    if (session.image->CodeCount <= 0 && session.image->SecurityCount <= 0) {
        session.status.setStatus("No code data.");
        session.printStatus();
        return CommandResult::Failed;
    }
    const SaveOutcome outcome = SaveImageFile(args.at(0), SaveFilterIndex(session), *session.image, session.status);
    if (outcome.nameTaken()) {
        session.rememberedFileName = outcome.fileName;
        session.caption = CaptionWithFile(session.caption, outcome.fileName);
    }
    session.printStatus();
    ReportFileError(session, outcome.fileName, outcome.reason);
    return outcome.status == SaveStatus::Saved ? CommandResult::Ok : CommandResult::Failed;
}

CommandResult RunView(CliSession& session, const std::vector<std::string>& args)
{
    const bool hex = args.empty();
    for (const auto& line : BufferViewLines(*session.image, hex))
        session.out << line << '\n';
    session.out.flush();
    return CommandResult::Ok;
}

CommandResult RunClear(CliSession& session, const std::vector<std::string>& args)
{
    const int tag = args.empty() ? kFillZero : args[0][0] - '0';
    RunClearCommand(*session.image, tag, ProgramPatternGenerator(), session.status);
    session.printStatus();
    return CommandResult::Ok;
}

// Standing alone, the checksum line is the whole status text.
CommandResult RunChecksumBuffer(CliSession& session, const std::vector<std::string>&)
{
    session.status.setStatus("");
    ShowBufferChecksum(*session.image, session.status);
    session.printStatus();
    return CommandResult::Ok;
}

bool IsFillTag(const std::string& word) { return word.size() == 1 && word[0] >= '0' && word[0] <= '6'; }

} // namespace

void RegisterImageCommands(CommandRegistry& registry)
{
    registry.add({"load", "load FILE",
                  "read an image file (.hex, .rom, .bin or .txt, by extension) into an empty image", 1, nullptr,
                  RunLoad});
    registry.add({"reload", "reload", "read the file last loaded or saved again", 0, nullptr, RunReload});
    registry.add({"save", "save FILE",
                  "write the image; a name without extension gets that of the last file (.rom at first)", 1, nullptr,
                  RunSave});
    registry.add({"view", "view [--ascii]", "list the image as hex (or as characters) with its protection bits", 0,
                  [](const std::string& word) { return word == "--ascii"; }, RunView});
    registry.add({"clear", "clear [0-6]",
                  "clear the image (0) or fill it: 1 \"30\", 2 \"55\", 3 \"FF\", 4 0,1,2.., 5 0,2,4.. 16-bit, "
                  "6 random",
                  0, IsFillTag, RunClear});
    registry.add({"checksum-buffer", "checksum-buffer", "show the 16-bit byte sum of the image's code", 0, nullptr,
                  RunChecksumBuffer});
}

} // namespace vendrix::cli
