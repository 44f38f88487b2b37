// reg: reads and changes values of the registry file the way the system's reg command does, for
// the values hosts and support staff set by hand (the control's LogMode, say):
//
//   reg add <key> /v <name> [/t REG_SZ|REG_DWORD] /d <data> [/f]
//   reg query <key> /v <name>
//   reg delete <key> /v <name> [/f]
//
// <key> starts with HKLM or HKEY_LOCAL_MACHINE; REG_DWORD data is decimal or 0x-hexadecimal.
// Exit code 0 on success, 1 on failure.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "platform/strings.h"

namespace {

using namespace lumiq;

// What the command line asked for. An option left out stays nullopt, which keeps it apart from one
// given an empty string: add accepts /d "" as empty text but refuses a command without /d.
struct Request {
  std::string verb;
  std::u16string key;
  std::optional<std::u16string> name;
  std::string type = "REG_SZ";
  std::optional<std::string> data;
};

// Hands back the failure exit code, so that a check in Run can end with return Usage(...).
int Usage(const std::string& why) {
  std::cerr << "ERROR: " << why << "\n"
            << "usage: reg add <key> /v <name> [/t REG_SZ|REG_DWORD] /d <data> [/f]\n"
            << "       reg query <key> /v <name>\n"
            << "       reg delete <key> /v <name> [/f]\n"
            << "<key> starts with HKLM\\ or HKEY_LOCAL_MACHINE\\, for example\n"
            << "       reg add \"HKLM\\Software\\Quenby Solutions\\Lumiq2\" /v LogMode /t REG_DWORD /d 2 /f\n";
  return 1;
}

// Changes ASCII letters only, whatever the locale; the bytes of longer UTF-8 sequences pass
// through as they are.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The path below HKEY_LOCAL_MACHINE; nullopt for another root.
std::optional<std::u16string> MachineKey(const std::string& key) {
  for (std::string_view root : {"HKLM\\", "HKEY_LOCAL_MACHINE\\"}) {
    if (Upper(key.substr(0, root.size())) == root && key.size() > root.size())
      return Utf8ToUtf16(key.substr(root.size()));
  }
  return std::nullopt;
}

std::optional<DWORD> Dword(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  // Base 0 lets the prefix choose the radix, so 31 and 0x1F both give 31. A number too large for
  // 64 bits comes back as the maximum, which the range test then refuses.
  const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  // Parsing must have stopped at the terminator, so 12abc and a bare 0x fail. The minus sign has
  // its own test because strtoull accepts one and wraps the result: -18446744073709551615 would
  // come out as 1.
  if (*end != '\0' || text[0] == '-' || value > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<DWORD>(value);
}

int Run(const std::vector<std::string>& args) {
  if (args.size() < 2) return Usage("a command and a key are needed");
  Request r;
  r.verb = Upper(args[0]);
  const std::optional<std::u16string> key = MachineKey(args[1]);
  if (!key) return Usage("only keys of HKEY_LOCAL_MACHINE are kept in the registry file");
  r.key = *key;
  // Options may come in any order, and a repeated one replaces the earlier value. Taking a value
  // with ++i also keeps the loop from reading it as an option: /v /f asks for a value named /f.
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string option = Upper(args[i]);
    const bool hasValue = i + 1 < args.size();
    if (option == "/F") continue;  // nothing asks for confirmation here
    if (!hasValue) return Usage("option " + args[i] + " needs a value");
    if (option == "/V")
      r.name = Utf8ToUtf16(args[++i]);
    else if (option == "/T")
      r.type = Upper(args[++i]);
    else if (option == "/D")
      r.data = args[++i];
    else
      return Usage("unknown option " + args[i]);
  }
  if (!r.name) return Usage("/v <name> is needed");

  try {
    if (r.verb == "QUERY") {
      const std::optional<RegKey> open = RegKey::OpenRead(HKEY_LOCAL_MACHINE, r.key);
      // Tested first because the value_or fallbacks below would print an absent value as 0x0 or as
      // empty text.
      if (!open || !open->HasValue(*r.name)) {
        std::cerr << "ERROR: The system was unable to find the specified registry key or value.\n";
        return 1;
      }
      std::cout << "HKEY_LOCAL_MACHINE\\" << Utf16ToUtf8(r.key) << "\n    " << Utf16ToUtf8(*r.name);
      // The value is tried as a number first; a RegistryError from that read switches the output
      // to the text form.
      try {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(open->ReadDword(*r.name).value_or(0)));
        std::cout << "    REG_DWORD    " << hex << "\n";
      } catch (const RegistryError&) {
        std::cout << "    REG_SZ    " << Utf16ToUtf8(open->ReadString(*r.name).value_or(u"")) << "\n";
      }
      return 0;
    }
    // A query has returned by now, so this covers add and delete. The refusals below return
    // without reaching Commit.
    RegistryTransaction transaction;
    if (r.verb == "ADD") {
      if (!r.data) return Usage("/d <data> is needed");
      RegKey open = RegKey::Create(HKEY_LOCAL_MACHINE, r.key);
      if (r.type == "REG_DWORD") {
        const std::optional<DWORD> value = Dword(*r.data);
        if (!value) return Usage("REG_DWORD data is a number from 0 to 4294967295");
        open.WriteDword(*r.name, *value);
      } else if (r.type == "REG_SZ") {
        open.WriteString(*r.name, Utf8ToUtf16(*r.data));
      } else {
        return Usage("type " + r.type + " is not kept in the registry file");
      }
    } else if (r.verb == "DELETE") {
      // Serves only to find out whether the key is there: a missing one is reported before Create
      // is called for it.
      std::optional<RegKey> open = RegKey::OpenRead(HKEY_LOCAL_MACHINE, r.key);
      if (!open) {
        std::cerr << "ERROR: The system was unable to find the specified registry key or value.\n";
        return 1;
      }
      RegKey writable = RegKey::Create(HKEY_LOCAL_MACHINE, r.key);
      if (!writable.DeleteValue(*r.name)) {
        std::cerr << "ERROR: The system was unable to find the specified registry key or value.\n";
        return 1;
      }
    } else {
      return Usage("unknown command " + args[0]);
    }
    if (transaction.Commit() != ERROR_SUCCESS) {
      std::cerr << "ERROR: The registry file " << RegistryFilePath().string() << " could not be written.\n";
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "ERROR: " << e.what() << "\n";
    return 1;
  }
  std::cout << "The operation completed successfully.\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
