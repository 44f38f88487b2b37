// typelibgen <library.idl> <output folder>: reads the IDL of a type library and writes
// <Library>_TLB.h (declarations) and <Library>_TypeInfo.cpp (type information and call thunks).
// A fault in the IDL is reported with its line and fails the build.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/typelibgen/idl.h"

namespace {

// Leaves an unchanged file alone so that its dependents are not rebuilt.
bool WriteIfChanged(const std::filesystem::path& path, const std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::ostringstream old;
    old << in.rdbuf();
    if (old.str() == text) return true;
  }
  std::filesystem::path temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) return false;
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: typelibgen <library.idl> <output folder>\n";
    return 2;
  }
  std::filesystem::path input = argv[1], outDir = argv[2];
  std::ifstream in(input, std::ios::binary);
  if (!in) {
    std::cerr << input.string() << ": error: cannot read the file\n";
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  try {
    typelibgen::Library lib = typelibgen::ParseIdl(text.str());
    typelibgen::Resolve(lib);
    // The build derives the generated file names from the IDL's file name.
    if (input.stem().string() != lib.name)
      throw typelibgen::IdlError(lib.line, "library " + lib.name + " must be in a file named " + lib.name + ".idl");
    std::filesystem::create_directories(outDir);
    std::string header = lib.name + "_TLB.h";
    if (!WriteIfChanged(outDir / header, typelibgen::WriteHeader(lib, input.filename().string())) ||
        !WriteIfChanged(outDir / (lib.name + "_TypeInfo.cpp"), typelibgen::WriteTypeInfo(lib, header))) {
      std::cerr << outDir.string() << ": error: cannot write the generated files\n";
      return 1;
    }
  } catch (const typelibgen::IdlError& e) {
    std::cerr << input.string() << ":" << e.line << ": error: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
