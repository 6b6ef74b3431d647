package com.vorn.test;

/** A bridge class the host cannot create: it has no no-argument constructor. */
public class NoDefaultConstructor {
    public NoDefaultConstructor(String required) {}

    public void NSInit(String json) {}
}
