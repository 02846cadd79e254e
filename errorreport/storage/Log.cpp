/*
 * Defines the storage logging category; its debug messages stay hidden unless a logging rule
 * enables them.
 */
#include "storage/Log.h"

namespace rozpakuj::errorreport {
Q_LOGGING_CATEGORY(storageLog, "rozpakuj.errorreport.storage", QtInfoMsg)
}
