# The cases that run longest, with their seconds on the test build as
# their COST (scripts/test-costs writes this file).
