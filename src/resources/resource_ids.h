/* Numbers of the resources that code loads by id, each written here only.
   Plain C, for the resource compiler and the portable code alike. */
#ifndef KESTRIN_RESOURCE_IDS_H
#define KESTRIN_RESOURCE_IDS_H

/* The lowest icon group id, so that Explorer shows it for the executable. */
#define KESTRIN_ICON 1
#define KESTRIN_HAND_CURSOR 2
/* The control panel fragment, a string, made from panel.html. */
#define KESTRIN_PANEL 101

#endif
