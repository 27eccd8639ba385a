#pragma once

#include <string>

namespace HEIC {

// Base of the file models: keeps the path text of the file it stands for.
class BaseFile {
public:
    explicit BaseFile(std::string path);
    BaseFile(BaseFile const&) = delete;
    BaseFile& operator=(BaseFile const&) = delete;
    virtual ~BaseFile();

    std::string GetPath() const;

private:
    std::string path;
};

} // namespace HEIC
