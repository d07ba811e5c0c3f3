#ifndef PKGPACK_VERSION_TEXT_H
#define PKGPACK_VERSION_TEXT_H

#include <cstdint>
#include <optional>
#include <string>

// The exact inverse of versionString: the version word whose text is
// "2.5.11", "2.5", "2.5alpha3", "2.5beta", "2.5rc2" and so on. Texts that
// versionString never produces ("2.5.0", "02.5", "2.5alpha0") have none.
std::optional<uint32_t> parseVersion(const std::string& text);

#endif
