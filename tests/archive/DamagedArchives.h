#pragma once
// Archives of one member damaged in one way each, for the tool's and the program's tests: the
// archive file cut inside the member's stored data, and sizes in its header raised or lowered,
// for every method. Each must fail as a damaged member does, never pass for a sound one.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/ArchiveFormat.h"
#include "archive/ArchiveWriter.h"
#include "archive/codec/CodecDriver.h"
#include "platform/Stream.h"

struct TDamagedArchive {
    std::string Title;
    std::string Bytes;
    // The damage is seen once the LZ decoders refuse to read symbols past the stored data.
    bool NeedsStrictDecoder = false;
};

// The message of a member that fails as damaged.
inline const std::string kDamagedMemberMessage =
    "Bad checksum during expansion -- data may be invalid";

// Text that compresses with every method and differs along its length: 300,022 bytes.
inline std::string DamageTestContent() {
    std::string text;
    for (int i = 0; text.size() < 300000; ++i)
        text += "Line " + std::to_string(i) + " of the help: say it twice.\n";
    text.resize(300022, '.');
    return text;
}

// An archive of one member called name holding content, coded with method.
inline std::string OneMemberArchive(uint8_t method, const std::string& name,
                                    const std::string& content) {
    TMemoryStream out;
    {
        TArchiveWriter writer(out, method);
        TMemoryStream source;
        source.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
        source.SetPosition(0);
        writer.AddStream(source, name, 0x30CF6000, kAttributeArchive);
        writer.Finish();
    }
    return std::string(out.Bytes().begin(), out.Bytes().end());
}

// The archive with the member header of its first member changed by change; the header's total
// size follows the member's expanded size, so that only the member is at fault.
template <typename Change>
std::string WithChangedMember(std::string archive, Change change) {
    auto* bytes = reinterpret_cast<uint8_t*>(archive.data());
    TArchiveHeader header = UnpackArchiveHeader(bytes);
    TMemberHeader member = UnpackMemberHeader(bytes + kArchiveHeaderSize);
    int32_t expanded = member.ExpandedSize;
    change(member);
    header.TotalSize += member.ExpandedSize - expanded;
    auto packedHeader = PackArchiveHeader(header);
    auto packedMember = PackMemberHeader(member);
    std::copy(packedHeader.begin(), packedHeader.end(), bytes);
    std::copy(packedMember.begin(), packedMember.end(), bytes + kArchiveHeaderSize);
    return archive;
}

// The damaged archives of one member called name, for every method.
inline std::vector<TDamagedArchive> DamagedArchives(const std::string& name) {
    const std::string content = DamageTestContent();
    const std::pair<uint8_t, const char*> methods[] = {
        {kMethodNON, "NON"}, {kMethodRLE, "RLE"}, {kMethodLZH, "LZH"}, {kMethodLH5, "LH5"}};
    std::vector<TDamagedArchive> cases;
    for (auto [method, label] : methods) {
        const std::string sound = OneMemberArchive(method, name, content);
        const size_t dataStart = kArchiveHeaderSize + kMemberHeaderSize + name.size();
        const std::string prefix = std::string(label) + ", ";
        const bool lz = method == kMethodLZH || method == kMethodLH5;
        // An interrupted copy: two thirds of the stored data arrived.
        cases.push_back({prefix + "cut inside the data",
                         sound.substr(0, dataStart + (sound.size() - dataStart) * 2 / 3)});
        cases.push_back({prefix + "cut before the last byte", sound.substr(0, sound.size() - 1)});
        cases.push_back({prefix + "expanded size raised",
                         WithChangedMember(sound, [](TMemberHeader& m) { m.ExpandedSize += 1000; }),
                         lz});
        cases.push_back(
            {prefix + "expanded size lowered",
             WithChangedMember(sound, [](TMemberHeader& m) { m.ExpandedSize -= 1000; })});
        cases.push_back({prefix + "stored size raised",
                         WithChangedMember(sound, [](TMemberHeader& m) { m.StoredSize += 1; })});
        if (!lz) {
            // An LZ stream may end in padding bits that its decoder never needs.
            cases.push_back(
                {prefix + "stored size lowered",
                 WithChangedMember(sound, [](TMemberHeader& m) { m.StoredSize -= 1; })});
        }
    }
    return cases;
}
