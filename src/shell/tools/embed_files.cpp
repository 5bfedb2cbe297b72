// Build-time tool: writes a C++ source holding every file under a folder as a byte array,
// with its root-relative path and MIME type, so the program reads nothing from disk at run time.
//   embed_files OUT.cpp SYMBOL DIR
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string mimeFor(const fs::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  struct Entry { const char* ext; const char* mime; };
  static const Entry table[] = {
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".txt", "text/plain"},
  };
  for (const auto& e : table)
    if (ext == e.ext) return e.mime;
  return "application/octet-stream";
}

// Paths become C string literals; escape anything outside plain printable ASCII.
std::string cString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: embed_files OUT.cpp SYMBOL DIR\n";
    return 2;
  }
  const fs::path out = argv[1];
  const std::string symbol = argv[2];
  const fs::path root = argv[3];
  if (!fs::is_directory(root)) {
    std::cerr << "embed_files: not a folder: " << root << "\n";
    return 1;
  }
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());

  std::string src;
  src += "// Generated at build time by embed_files from " + root.string() + "; do not edit.\n";
  src += "#include \"shell/embedded_files.h\"\n\nnamespace {\n";
  std::vector<std::string> entries;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::ifstream in(files[i], std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      std::cerr << "embed_files: cannot read " << files[i] << "\n";
      return 1;
    }
    src += "alignas(16) const unsigned char f" + std::to_string(i) + "[] = {";
    for (std::size_t j = 0; j < bytes.size(); ++j) {
      if (j % 24 == 0) src += "\n";
      src += std::to_string(bytes[j]);
      src += ',';
    }
    if (bytes.empty()) src += "0";
    src += "};\n";
    std::string rel = "/" + fs::relative(files[i], root).generic_string();
    entries.push_back("{" + cString(rel) + ", " + cString(mimeFor(files[i])) + ", f" + std::to_string(i) +
                      ", " + std::to_string(bytes.size()) + "}");
  }
  src += "const tarnel::shell::EmbeddedFile kFiles[] = {\n";
  for (const auto& e : entries) src += "    " + e + ",\n";
  if (entries.empty()) src += "    {\"\", \"\", nullptr, 0},\n";
  src += "};\n}  // namespace\n\nnamespace tarnel::shell {\n";
  src += "const EmbeddedFiles& " + symbol + "() {\n";
  src += "  static const EmbeddedFiles files{kFiles, " + std::to_string(entries.size()) + "};\n";
  src += "  return files;\n}\n}  // namespace tarnel::shell\n";

  // Rewrite only on change, so an unchanged page does not recompile the program.
  {
    std::ifstream old(out, std::ios::binary);
    std::string prev((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
    if (prev == src) return 0;
  }
  std::ofstream o(out, std::ios::binary | std::ios::trunc);
  o << src;
  return o.good() ? 0 : 1;
}
