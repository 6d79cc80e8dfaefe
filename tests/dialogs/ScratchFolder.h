/*
 * Makes a uniquely named directory under the system's temporary folder and fills it on request
 * with small files, subfolders and FIFOs. Each helper returns the full path of what it made, which
 * is good only while the object lives.
 */
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace zopra::dialogs::testing {

// A fresh folder for one test, removed with everything in it afterwards.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "zopra-dialogs-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so path_ is taken from the buffer only
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& Path() const { return path_; }

  std::string File(const std::string& name) {
    const std::string path = path_ + "/" + name;
    std::ofstream(path) << "MZ";
    return path;
  }
  std::string Folder(const std::string& name) {
    const std::string path = path_ + "/" + name;
    std::filesystem::create_directory(path);
    return path;
  }
  std::string Fifo(const std::string& name) {
    const std::string path = path_ + "/" + name;
    if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    return path;
  }

 private:
  std::string path_;
};

}  // namespace zopra::dialogs::testing
