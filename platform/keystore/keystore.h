// Stands in for the system registry: a read-only tree of keys and values
// kept in INI files. Each section is a key path ("[A\B\C]", "\" separated,
// compared without regard to the case of the letters A to Z, as registry
// paths are) and each "name=value" line a value of that key. Two files are
// read: the system-wide one beside the program, then the per-user one in the
// data folder; for a value present in both, the system-wide one wins, and
// keys of both are visible.
#ifndef VELTO_PLATFORM_KEYSTORE_KEYSTORE_H
#define VELTO_PLATFORM_KEYSTORE_KEYSTORE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class KeyStore
{
public:
    // File name of both layers.
    static constexpr const char *kFileName = "keystore.ini";

    KeyStore() = default;

    // Folder of the running executable (/proc/self/exe), without a trailing
    // "/"; empty when it cannot be read.
    static std::string ProgramFolder();
    // $XDG_DATA_HOME (when absolute), else ~/.local/share, followed by
    // "/Nerith/Nerith Projector Velto". Not created here.
    static std::string DataFolder();
    static std::string SystemFilePath();
    static std::string UserFilePath();

    // Reads the system-wide file, then the per-user file. Missing files are
    // fine; false only when an existing file cannot be read.
    bool LoadDefault();
    // Adds one file as a layer below the ones read before. A missing file adds
    // nothing and gives true.
    bool AddFile(const std::string &path);
    // Adds INI text as a layer (what AddFile does with a file's contents).
    void AddText(const std::string &text);

    // A key exists when it has a section or a section below it.
    bool HasKey(const std::string &path) const;
    // Names of the direct subkeys, sorted ignoring case, each once.
    std::vector<std::string> SubKeyNames(const std::string &path) const;
    // A value written as decimal or 0x-hexadecimal that fits 32 bits.
    bool ReadNumber(const std::string &path, const std::string &name, uint32_t *value) const;
    bool ReadText(const std::string &path, const std::string &name, std::string *value) const;

    // Canonical form of a key path: components split on "\", empty ones
    // dropped, joined with "\".
    static std::string NormalizePath(const std::string &path);

private:
    struct Section {
        std::string path;                          // canonical, as first written
        std::map<std::string, std::string> values; // by lower-cased name
    };
    std::map<std::string, Section> sections_; // by lower-cased canonical path
};

#endif // VELTO_PLATFORM_KEYSTORE_KEYSTORE_H
