#include "InfoCommand.hpp"

#include "ExitStatus.hpp"
#include "InputCollector.hpp"

#include <ISOBMFF/BinaryFileStream.hpp>
#include <ISOBMFF/File.hpp>
#include <ISOBMFF/Parser.hpp>

#include <ostream>
#include <stdexcept>

int InfoCommand::Run(Options const& options, std::ostream& out, std::ostream& err) {
    std::vector<std::string> files;
    try {
        files = InputCollector::Collect(options.inputs);
    } catch (InputCollector::MissingInput const& error) {
        err << "heicconv: " << error.what() << std::endl;
        return ExitStatus::BadUsage;
    }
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
