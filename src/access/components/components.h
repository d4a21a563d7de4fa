// The component layer in one include: sessions, databases, datasets and their fields, and
// table components. A program creates a TVZDatabase, gives it a database name and a file,
// opens it, and reads or changes tables through TVZTable components that name the same
// database (see README.md for an example).
#pragma once

#include "access/components/database.h"
#include "access/components/dataset.h"
#include "access/components/fields.h"
#include "access/components/interaction.h"
#include "access/components/session.h"
#include "access/components/table.h"
