/* Numbers of the resources that code loads by id. Plain C for the resource
   compiler. */
#ifndef KESTRIN_RESOURCE_IDS_H
#define KESTRIN_RESOURCE_IDS_H

/* The lowest icon group id, so that Explorer shows it for the executable. */
#define KESTRIN_ICON 1
#define KESTRIN_HAND_CURSOR 2

#endif
