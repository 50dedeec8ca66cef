// What the self-check shows on a terminal (UTF-8), for the tests that read its output.
#pragma once

namespace selfchecktexts {

inline constexpr char kOpening[] = "\nmódulo AVLSF: chequeando integridad ... ";
inline constexpr char kPassed[] = "¡Ok!.\n";
inline constexpr char kCompanion[] =
    "¡Error!.\n¡Existe un archivo acompaniante!\n¡Sistema Detenido!\n\a\a\a";
inline constexpr char kUnreadable[] =
    "¡Error!.\n¡Imposible Abrir Archivo!\n¡Sistema Detenido!\n\a\a\a";
inline constexpr char kChanged[] =
    "¡Error!.\n\n¡El CRC32 no coincide!\n"
    "¡El archivo ha sido modificado, posiblemente por un virus!\n¡Sistema Detenido!\n\a\a\a";

}  // namespace selfchecktexts
