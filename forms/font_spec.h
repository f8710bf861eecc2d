// Reading font specifications: comma-separated fields and the numbers in them. Portable.
#pragma once
