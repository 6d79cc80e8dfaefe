#pragma once

#include <QByteArray>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace zopra::platform::qt {

// The local paths of a text/uri-list, byte for byte as the names are on disk
// (a name need not be UTF-8); entries for other hosts or schemes are left out.
std::vector<std::string> LocalPaths(const QByteArray& uriList);

// Makes |target| take drops of files from a file manager; |dropped| gets
// their paths.
void AcceptFileDrops(QWidget& target, std::function<void(const std::vector<std::string>&)> dropped);

}  // namespace zopra::platform::qt
