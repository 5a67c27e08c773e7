#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The published list of control-plane endpoints ("/endpoints.json"): {"endpoints": [{"url":
// "..."}, ...]}. Pure and QtCore only, so the fuzz targets build it alone.
namespace EndpointList {

// The usable URLs in published order, trimmed and without a final "/"; empty when the body is
// not such a document or names none. `parseError` gets the JSON reader's complaint, if any.
[[nodiscard]] QStringList parse(const QByteArray &body, QString *parseError = nullptr);

} // namespace EndpointList
