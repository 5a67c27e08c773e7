# cmake -DOUT=<header> -DTABLES=<a.inc;b.inc> -P gen_strings.cmake
# Writes the QML-facing strings object: one property per key of the string tables, so a
# misspelt key in QML is an unknown property to the linter instead of an empty text.
set(_keys "")
foreach(t ${TABLES})
  file(STRINGS ${t} _lines REGEX "^[ \t]*\\{u\"[A-Za-z0-9_]+\",")
  foreach(l ${_lines})
    string(REGEX REPLACE "^[ \t]*\\{u\"([A-Za-z0-9_]+)\",.*" "\\1" _k "${l}")
    list(APPEND _keys ${_k})
  endforeach()
endforeach()
list(LENGTH _keys _n)
list(REMOVE_DUPLICATES _keys)
list(LENGTH _keys _u)
if(NOT _n EQUAL _u)
  message(FATAL_ERROR "the string tables hold a key twice")
endif()
set(_props "")
set(_getters "")
foreach(k ${_keys})
  string(APPEND _props "    Q_PROPERTY(QString ${k} READ ${k} NOTIFY changed FINAL)\n")
  string(APPEND _getters "    [[nodiscard]] QString ${k}() const { return _text(QStringLiteral(\"${k}\")); }\n")
endforeach()
set(_content "#pragma once

// Generated from the string tables by cmake/gen_strings.cmake. Do not edit.

#include <QObject>
#include <QString>
#include <QVariantMap>

// Every interface text of the current language as a property; all change together.
class AppStrings : public QObject {
    Q_OBJECT
${_props}
public:
    explicit AppStrings(QObject *parent = nullptr)
        : QObject(parent)
    {}

    void setTable(QVariantMap table)
    {
        _table = std::move(table);
        Q_EMIT changed();
    }
    [[nodiscard]] const QVariantMap &table() const { return _table; }

${_getters}
Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] QString _text(const QString &key) const { return _table.value(key).toString(); }
    QVariantMap _table;
};
")
# Leave the file alone when nothing changed, so that nothing rebuilds.
if(EXISTS ${OUT})
  file(READ ${OUT} _old)
  if(_old STREQUAL _content)
    return()
  endif()
endif()
file(WRITE ${OUT} "${_content}")
