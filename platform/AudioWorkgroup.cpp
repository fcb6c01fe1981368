#include "platform/AudioWorkgroup.h"
