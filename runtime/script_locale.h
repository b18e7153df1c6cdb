// The C library's locale as scripts find it.
#pragma once

// The toolkit switches the C library to the user's locale when its application object is
// made, and scripts print and read numbers, compare strings and format dates through the C
// library: under a locale with a decimal comma, print(0.5) said "0,5" and tonumber("2.5")
// was nil. Puts every category back to "C", as a stand-alone interpreter that never calls
// setlocale has it, until a script calls os.setlocale. The character type becomes "C.UTF-8",
// for the toolkit wants a UTF-8 character set; its classes and case mappings of single
// bytes are those of "C", so scripts cannot tell the two apart.
void GiveScriptsTheCLocale();
