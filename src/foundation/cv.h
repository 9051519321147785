// Conversion layer between element types.
#pragma once

int cv_init();
