// The table of platform calls that the framework loader goes through.
#pragma once
