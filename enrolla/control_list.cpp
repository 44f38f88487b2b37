/*
 * Asks the COM category manager for the classes in the control category, collects their user type
 * names, and sorts such lists in place. Failures to create or query the manager become exceptions,
 * while a class whose name cannot be read is passed over. Sorting uses the system's comparison on
 * Windows and Qt's collator elsewhere.
 */
#include "enrolla/control_list.h"

#ifndef _WIN32
#include <QtCore/QCollator>
#include <QtCore/QLocale>
#include <QtCore/QString>
#endif
#include <algorithm>
#include <cstdio>

#include "enrolla/registration_state.h"
#include "platform/combase.h"
#include "platform/ole.h"

namespace enrolla {
namespace {

// Turns a failing HRESULT into an OleError with the code in the text, so 0x80040154 reads "OLE
// error 80040154". Success codes other than S_OK pass as well.
void Check(HRESULT hr) {
  if (SUCCEEDED(hr)) return;
  char text[40];
  std::snprintf(text, sizeof text, "OLE error %08X", static_cast<unsigned>(hr));
  throw OleError(hr, text);
}

}  // namespace

void ListRegisteredControls(std::vector<std::u16string>& list) {
  ComPtr<ICatInformation> categories;
  Check(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IID_OF(ICatInformation),
                         categories.put_void()));
  ComPtr<IEnumGUID> classes;
  Check(categories->EnumClassesOfCategories(1, &CATID_Control, 0, nullptr, classes.put()));
  CLSID clsid{};
  ULONG fetched = 0;
  // Compared with S_OK and not tested by SUCCEEDED, because an enumerator ends with S_FALSE, which
  // counts as success and would keep the loop going.
  while (classes->Next(1, &clsid, &fetched) == S_OK && fetched == 1) {
    lumiq::CoTaskMemString name;
    // Not passed to Check: one class with a broken registration must not end the whole listing.
    if (SUCCEEDED(OleRegGetUserType(clsid, USERCLASSTYPE_FULL, name.put()))) list.push_back(name.Str());
  }
}

#ifdef _WIN32
void SortNames(std::vector<std::u16string>& names) {
  std::stable_sort(names.begin(), names.end(), [](const std::u16string& a, const std::u16string& b) {
    // The lengths are passed explicitly. A failed comparison returns 0, which is not
    // CSTR_LESS_THAN, so the two names count as equal.
    return CompareStringEx(LOCALE_NAME_USER_DEFAULT, NORM_IGNORECASE, reinterpret_cast<LPCWSTR>(a.c_str()),
                           static_cast<int>(a.size()), reinterpret_cast<LPCWSTR>(b.c_str()), static_cast<int>(b.size()),
                           nullptr, nullptr, 0) == CSTR_LESS_THAN;
  });
}
#else
void SortNames(std::vector<std::u16string>& names) {
  // The braces matter: with parentheses around QLocale() this line would declare a function
  // instead of a collator.
  QCollator collator{QLocale()};
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::stable_sort(names.begin(), names.end(), [&collator](const std::u16string& a, const std::u16string& b) {
    return collator.compare(QString::fromStdU16String(a), QString::fromStdU16String(b)) < 0;
  });
}
#endif

}  // namespace enrolla
