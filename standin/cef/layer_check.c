/* The shared library that holds a layer of the stand-in to the layers below
   it: it is linked from the whole layer and them alone, with no undefined
   symbols allowed. It has no code of its own. */
