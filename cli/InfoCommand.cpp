/*
 * Parses the first collected input as an ISO base media file and prints the description of its box
 * tree. A missing input ends as a usage error before anything is opened, while an exception from
 * parsing becomes one line on err and a failure status.
 */
#include "InfoCommand.hpp"

#include "ExitStatus.hpp"
#include "InputCollector.hpp"

#include <ISOBMFF/BinaryFileStream.hpp>
#include <ISOBMFF/File.hpp>
#include <ISOBMFF/Parser.hpp>

#include <optional>
#include <ostream>
#include <stdexcept>

int InfoCommand::Run(Options const& options, std::ostream& out, std::ostream& err) {
    std::optional<std::vector<std::string>> const collected =
        InputCollector::CollectReporting(options.inputs, err);
    // CollectReporting has already written the reason to err, so only the status is left to give.
    if (!collected) {
        return ExitStatus::BadUsage;
    }
    std::vector<std::string> const& files = *collected;
    try {
        ISOBMFF::Parser parser;
        // The tree is what matters; a movie's media data can be gigabytes.
        parser.SetOption(ISOBMFF::Parser::ParseOptions::SkipMediaDataPayload);
        ISOBMFF::BinaryFileStream stream(files.front());
        parser.Parse(stream);
        out << parser.GetParsedFile()->DescriptionText() << std::endl;
    } catch (std::exception const& error) {
        err << "heicconv: " << files.front() << ": " << error.what() << std::endl;
        return ExitStatus::SomeFailed;
    }
    return ExitStatus::Success;
}
