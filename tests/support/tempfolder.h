// A private temporary folder removed with everything in it when the object
// goes: at the end of a test, or, held by a static, when the test process
// ends, so that runs leave nothing behind.
#ifndef VELTO_TESTS_SUPPORT_TEMPFOLDER_H
#define VELTO_TESTS_SUPPORT_TEMPFOLDER_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class TempFolder
{
public:
    explicit TempFolder(const std::string &prefix = "velto-runtime")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!path_.empty()) {
            std::filesystem::remove_all(path_, ignored);
        }
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::string &path() const { return path_; }

    // Writes text to a file below the folder, making the folders on the way.
    std::string Write(const std::string &relative, const std::string &text) const
    {
        const std::filesystem::path file = std::filesystem::path(path_) / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        return file.string();
    }

private:
    std::string path_;
};

#endif // VELTO_TESTS_SUPPORT_TEMPFOLDER_H
