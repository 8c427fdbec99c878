/* The maker's own texts, in one place for the version block and the About
   window. Plain C so that both the compiler and the resource compiler read it. */
#ifndef KESTRIN_MAKER_H
#define KESTRIN_MAKER_H

#define KESTRIN_COMPANY "Kestrin developers"
#define KESTRIN_LEGAL_LINE1 "Copyright (C) 2026 Kestrin developers."
#define KESTRIN_LEGAL_LINE2 "All rights reserved."
#define KESTRIN_HOME_PAGE "http://www.example.com/kestrin/"
#define KESTRIN_DESCRIPTION "Kestrin control panel plugin for Ardentel"

#endif
