/*
 * Maps four-character box types to factories and starts the reading of a file. Parse checks the
 * first box type, creates the File and lets it read the stream; CreateBox then supplies an object
 * for a type name. The parser also carries the state that boxes share during a read: the text
 * form, the options, the context entries and the nesting depth.
 */
#include <ISOBMFF/AV1C.hpp>
#include <ISOBMFF/AVC1.hpp>
#include <ISOBMFF/AVCC.hpp>
#include <ISOBMFF/BinaryStream.hpp>
#include <ISOBMFF/CDSC.hpp>
#include <ISOBMFF/COLR.hpp>
#include <ISOBMFF/ContainerBox.hpp>
#include <ISOBMFF/DIMG.hpp>
#include <ISOBMFF/DREF.hpp>
#include <ISOBMFF/DVCC.hpp>
#include <ISOBMFF/FRMA.hpp>
#include <ISOBMFF/FTYP.hpp>
#include <ISOBMFF/File.hpp>
#include <ISOBMFF/HDLR.hpp>
#include <ISOBMFF/HVC1.hpp>
#include <ISOBMFF/HVCC.hpp>
#include <ISOBMFF/IINF.hpp>
#include <ISOBMFF/ILOC.hpp>
#include <ISOBMFF/INFE.hpp>
#include <ISOBMFF/IPCO.hpp>
#include <ISOBMFF/IPMA.hpp>
#include <ISOBMFF/IREF.hpp>
#include <ISOBMFF/IROT.hpp>
#include <ISOBMFF/ISPE.hpp>
#include <ISOBMFF/MDHD.hpp>
#include <ISOBMFF/META.hpp>
#include <ISOBMFF/MVHD.hpp>
#include <ISOBMFF/PITM.hpp>
#include <ISOBMFF/PIXI.hpp>
#include <ISOBMFF/Parser.hpp>
#include <ISOBMFF/SCHM.hpp>
#include <ISOBMFF/STSD.hpp>
#include <ISOBMFF/STSS.hpp>
#include <ISOBMFF/STTS.hpp>
#include <ISOBMFF/THMB.hpp>
#include <ISOBMFF/TKHD.hpp>
#include <ISOBMFF/URL.hpp>
#include <ISOBMFF/URN.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <stdexcept>
#include <utility>

namespace ISOBMFF {
class Parser::IMPL {
public:
    IMPL() {
        // These types have no reader of their own here and share ContainerBox, with the type as
        // its name.
        for (const char* name :
             {"moov", "trak", "edts", "mdia", "minf", "stbl", "mvex", "moof", "traf", "mfra", "meco",
              "mere", "dinf", "ipro", "sinf", "iprp", "fiin", "paen", "strk", "tapt", "schi"}) {
            RegisterContainerBox(name);
        }
        RegisterDefaultBoxes();
    }

    // A second registration under the same name replaces the first, so callers can override a
    // default box. A name that is not exactly 4 bytes long throws and leaves the map as it was.
    void RegisterFactory(const std::string& name, BoxFactory factory) {
        if (name.size() != 4) {
            throw std::runtime_error("Box name should be 4 characters long");
        }
        factories[name] = std::move(factory);
    }

    void RegisterContainerBox(const std::string& name) {
        // The name is captured by value because the factory is stored and runs long after the
        // argument is gone.
        RegisterFactory(name, [name] { return std::make_shared<ContainerBox>(name); });
    }

    // T needs a constructor that takes the name, which lets one class serve several types, as HVC1
    // and DVCC do below.
    template <typename T> void RegisterBox(const std::string& name) {
        RegisterFactory(name, [name] { return std::make_shared<T>(name); });
    }

    // The boxes with readers of their own, in their fixed order.
    void RegisterDefaultBoxes() {
        RegisterBox<FTYP>("ftyp");
        RegisterBox<MVHD>("mvhd");
        RegisterBox<TKHD>("tkhd");
        RegisterBox<META>("meta");
        RegisterBox<HDLR>("hdlr");
        RegisterBox<MDHD>("mdhd");
        RegisterBox<PITM>("pitm");
        RegisterBox<IINF>("iinf");
        RegisterBox<DREF>("dref");
        // The trailing space is part of the type and brings the name to the required four
        // characters.
        RegisterBox<URL>("url ");
        RegisterBox<URN>("urn ");
        RegisterBox<ILOC>("iloc");
        RegisterBox<IREF>("iref");
        RegisterBox<INFE>("infe");
        RegisterBox<IROT>("irot");
        RegisterBox<HVCC>("hvcC");
        RegisterBox<AV1C>("av1C");
        RegisterBox<AVCC>("avcC");
        RegisterBox<DIMG>("dimg");
        RegisterBox<THMB>("thmb");
        RegisterBox<CDSC>("cdsc");
        RegisterBox<COLR>("colr");
        RegisterBox<ISPE>("ispe");
        RegisterBox<IPMA>("ipma");
        RegisterBox<PIXI>("pixi");
        RegisterBox<IPCO>("ipco");
        RegisterBox<STSD>("stsd");
        RegisterBox<STSS>("stss");
        RegisterBox<STTS>("stts");
        RegisterBox<FRMA>("frma");
        RegisterBox<SCHM>("schm");
        // HEVC with its parameter sets in the samples too, and Dolby Vision's HEVC entries, which hold the
        // same configuration and a Dolby Vision one.
        for (const char* type : {"hvc1", "hev1", "dvh1", "dvhe"}) {
            RegisterBox<HVC1>(type);
        }
        for (const char* type : {"dvcC", "dvvC", "dvwC"}) {
            RegisterBox<DVCC>(type);
        }
        RegisterBox<AVC1>("avc1");
    }

    std::shared_ptr<File> file;
    std::map<std::string, BoxFactory> factories;
    TextForm textForm = TextForm::ZeroTerminated;
    uint64_t options = 0;
    // The pointers are not owned. Whoever sets an entry must remove or restore it before the
    // object goes away.
    std::map<std::string, void*> info;
    // Number of boxes entered and not yet left.
    std::size_t depth = 0;
};

namespace {
// Real files nest about a dozen levels deep at most (a protected sample entry inside its track).
constexpr std::size_t maximumBoxDepth = 64;

// The box types that may open an ISO media file.
bool IsFirstBoxType(const std::string& type) {
    static constexpr std::array<const char*, 8> types = {"ftyp", "moov", "mdat", "free",
                                                         "skip", "wide", "pnot", "sinf"};
    // The type is a std::string, so the search compares text and not pointers. Case matters.
    return std::find(types.begin(), types.end(), type) != types.end();
}
} // namespace

Parser::Parser() : impl(std::make_unique<IMPL>()) {}

Parser::~Parser() = default;

void Parser::RegisterFactory(const std::string& name, BoxFactory factory) {
    impl->RegisterFactory(name, std::move(factory));
}

// Throws on an empty stream and on a first box type that IsFirstBoxType does not list.
void Parser::Parse(BinaryStream& stream) {
    if (stream.RemainingBytes() == 0) {
        throw std::runtime_error("Cannot read file");
    }
    std::array<uint8_t, 4> type{};
    // The type follows the 4-byte size: in 00 00 00 18 66 74 79 70 the bytes at offset 4 spell
    // "ftyp". Peeking leaves the position alone, so File still reads the box from its start.
    stream.PeekAt(type.data(), 4, type.size());
    if (!IsFirstBoxType(std::string(type.begin(), type.end()))) {
        throw std::runtime_error("Data is not an ISO media file");
    }
    // Stored before the reading starts, so if ReadPayload throws, GetParsedFile returns this new
    // file with whatever it has read so far, not the one from an earlier call.
    impl->file = std::make_shared<File>();
    impl->file->ReadPayload(*this, stream);
}

std::shared_ptr<File> Parser::GetParsedFile() const {
    return impl->file;
}

// Falls back to a plain Box when the type is unknown, its factory is empty or the factory returns
// null, so the caller always gets an object.
std::shared_ptr<Box> Parser::CreateBox(const std::string& name) const {
    const auto factory = impl->factories.find(name);
    if (factory != impl->factories.end() && factory->second) {
        if (auto box = factory->second()) {
            return box;
        }
    }
    return std::make_shared<Box>(name);
}

Parser::TextForm Parser::GetTextForm() const {
    return impl->textForm;
}

void Parser::SetTextForm(TextForm form) {
    impl->textForm = form;
}

void Parser::SetOption(ParseOptions option) {
    // Options add up: setting one keeps those set before.
    impl->options |= static_cast<uint64_t>(option);
}

bool Parser::TestOption(ParseOptions option) const {
    return (impl->options & static_cast<uint64_t>(option)) != 0;
}

void Parser::EnterBox() {
    // The test comes before the increment, so 64 nested boxes are accepted and the 65th throws
    // with the depth unchanged. A call that throws therefore needs no LeaveBox.
    if (impl->depth == maximumBoxDepth) {
        throw std::runtime_error("Box nesting too deep");
    }
    ++impl->depth;
}

void Parser::LeaveBox() {
    // Call once for each EnterBox that succeeded; the depth is unsigned and would wrap below zero.
    --impl->depth;
}

void Parser::SetContextEntry(const std::string& key, void* value) {
    // Null means removal, so no null is ever stored and a null from GetContextEntry always means
    // that there is no entry.
    if (value == nullptr) {
        impl->info.erase(key);
    } else {
        impl->info[key] = value;
    }
}

void* Parser::GetContextEntry(const std::string& key) const {
    // Uses find because operator[] would add the missing key, which a const method cannot do.
    const auto entry = impl->info.find(key);
    return entry == impl->info.end() ? nullptr : entry->second;
}
} // namespace ISOBMFF
